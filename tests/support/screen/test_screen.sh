#!/usr/bin/env bash
# A virtual screen (Xvfb) with a person in front of it (answer_dialogs.sh), for the tests that
# start the Windows host: its dialogs open there and are answered there.
#
#   test_screen.sh start DIR ANSWER   starts both; DIR/display holds the display (":N"),
#                                     DIR/answers.log the person's answers; ANSWER as
#                                     answer_dialogs.sh takes it (an answer, or a file of one)
#   test_screen.sh start DIR          the screen alone, for a driver that answers what it opens
#   test_screen.sh stop DIR           stops what was started
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
action=$1
dir=$2
case $action in
  start)
    mkdir -p "$dir"
    rm -f "$dir/display" "$dir/answers.log"
    exec 3<> "$dir/displayfd"
    # Xvfb picks a free display and writes its number on the descriptor.
    setsid Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$dir/xvfb.log" 2>&1 </dev/null &
    echo $! >"$dir/xvfb.pid"
    for _ in $(seq 100); do
      number=$(tr -dc 0-9 <"$dir/displayfd")
      if [ -n "$number" ]; then break; fi
      sleep 0.1
    done
    exec 3>&-
    if [ -z "${number:-}" ]; then
      echo "test_screen.sh: Xvfb did not start: $(cat "$dir/xvfb.log")" >&2
      exit 1
    fi
    echo ":$number" >"$dir/display"
    if [ -z "${3:-}" ]; then exit 0; fi
    : >"$dir/answers.log"
    setsid bash "$here/answer_dialogs.sh" ":$number" "$3" "$dir/answers.log" >/dev/null 2>&1 </dev/null &
    echo $! >"$dir/person.pid"
    ;;
  stop)
    for pid_file in "$dir/person.pid" "$dir/xvfb.pid"; do
      if [ -f "$pid_file" ]; then kill "$(cat "$pid_file")" 2>/dev/null || true; rm -f "$pid_file"; fi
    done
    ;;
  *)
    echo "usage: test_screen.sh start DIR [ANSWER] | stop DIR" >&2
    exit 2
    ;;
esac
