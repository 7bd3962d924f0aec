#!/usr/bin/env bash
# The person at the test screen: answers every signing confirmation of the Windows host that
# appears on DISPLAY, with key presses in its window as a person would, until it is stopped.
#
#   answer_dialogs.sh DISPLAY ANSWER LOG
#
# ANSWER: sign (moves to "Assinar" and presses it), cancel (Enter on the default, "Cancelar"),
# escape (Escape). Each answered window's id and the answer go to LOG, one line each.
set -uo pipefail
export DISPLAY=$1
answer=$2
log=$3
case $answer in
  sign) keys=(shift+Tab Return) ;;
  cancel) keys=(Return) ;;
  escape) keys=(Escape) ;;
  *) echo "answer_dialogs.sh: unknown answer $answer" >&2; exit 2 ;;
esac
declare -A answered=()
while :; do
  for window in $(xdotool search --onlyvisible --name '^Assinador veltrano$' 2>/dev/null); do
    if [ -n "${answered[$window]:-}" ]; then continue; fi
    answered[$window]=1
    # As a person would, the window is read before it is answered.
    sleep 0.3
    xdotool key --window "$window" "${keys[@]}" 2>/dev/null
    echo "$window $answer" >>"$log"
  done
  sleep 0.2
done
