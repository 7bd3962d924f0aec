#!/usr/bin/env bash
# The person at the test screen: answers every signing confirmation of the Windows host that
# appears on DISPLAY, with key presses in its window as a person would, until it is stopped.
#
#   answer_dialogs.sh DISPLAY ANSWER LOG
#
# ANSWER: sign (clicks "Assinar"), cancel (Enter on the default, "Cancelar"), escape (Escape), or
# the absolute path of a file holding one of these, read afresh for each question (a test that
# changes its answer during a run writes it there). Each answered window's id and the answer go
# to LOG, one line each. Several questions can be open at once, one above the other: a person
# brings each to the front before answering it, and answers again one that is still there a
# while later; only the first answer is logged.
set -uo pipefail
export DISPLAY=$1
given=$2
log=$3
case $given in
  sign | cancel | escape) answer_file= ;;
  /*) answer_file=$given ;;
  *) echo "answer_dialogs.sh: unknown answer $given" >&2; exit 2 ;;
esac

# The answer to the next question: the one given, or the file's as it is now.
read_answer() {
  if [ -z "$answer_file" ]; then answer=$given; return; fi
  answer=$(tr -d ' \n' <"$answer_file" 2>/dev/null)
  case $answer in
    sign | cancel | escape) ;;
    *) echo "answer_dialogs.sh: unknown answer '$answer' in $answer_file" >&2; answer= ;;
  esac
}

# The task dialog's buttons stand at its lower right: "Cancelar" 41 and "Assinar" 123 points
# from the right edge, 16 above the bottom (Wine's layout of this dialog).
press() {
  local window=$1
  xdotool windowraise "$window" 2>/dev/null || return
  case $answer in
    escape) xdotool key --window "$window" Escape 2>/dev/null; return ;;
    cancel) xdotool key --window "$window" Return 2>/dev/null; return ;;
  esac
  # The dialog lays itself out after it appears: click only once it has stopped moving.
  local before after
  before=$(xdotool getwindowgeometry --shell "$window" 2>/dev/null | grep -E '^(X|Y|WIDTH|HEIGHT)=' | tr '\n' ' ')
  sleep 0.3
  after=$(xdotool getwindowgeometry --shell "$window" 2>/dev/null | grep -E '^(X|Y|WIDTH|HEIGHT)=' | tr '\n' ' ')
  [ -n "$after" ] && [ "$before" = "$after" ] || return 1
  local X Y WIDTH HEIGHT
  eval "$after"
  xdotool mousemove $((X + WIDTH - 123)) $((Y + HEIGHT - 16)) click 1 2>/dev/null
}

declare -A answered_at=() logged=()
while :; do
  now=$(date +%s)
  for window in $(xdotool search --onlyvisible --name '^Assinador veltrano$' 2>/dev/null); do
    last=${answered_at[$window]:-}
    if [ -n "$last" ] && [ $((now - last)) -lt 3 ]; then continue; fi
    # As a person would, the question is read before it is answered.
    sleep 0.3
    read_answer
    [ -n "$answer" ] || continue
    if [ -z "${logged[$window]:-}" ]; then
      echo "$window $answer" >>"$log"
      logged[$window]=1
    fi
    press "$window" || continue
    answered_at[$window]=$now
  done
  sleep 0.2
done
