#!/bin/sh
# A pinentry for the tests: speaks the Assuan protocol on its standard input and output like the
# real program, and answers GETPIN and CONFIRM as the test asks through the environment:
#   PINENTRY_ANSWER   pin (default): the PIN in PINENTRY_PIN, as one data line with %-escapes
#                     kept as given (CONFIRM: the OK button); cancel: the user closed the prompt
#                     or pressed its cancel button; timeout: the prompt's time ran out; die: ends
#                     without answering; long-status: a status line of 5000 bytes before the PIN
#   PINENTRY_ANSWER_FILE  when set and not empty: its first line replaces PINENTRY_ANSWER, read
#                     at each GETPIN and CONFIRM (a test that keeps one browser, and so one
#                     environment, changes its answers there)
#   PINENTRY_LOG      a file that receives every command line the host sent
#   PINENTRY_DELAY    seconds to wait before answering GETPIN, as a person takes to type
echo "OK Pleased to meet you"
answer() {
  if [ -n "${PINENTRY_ANSWER_FILE:-}" ] && [ -s "$PINENTRY_ANSWER_FILE" ]; then
    head -n 1 "$PINENTRY_ANSWER_FILE"
  else
    printf '%s\n' "${PINENTRY_ANSWER:-pin}"
  fi
}
while IFS= read -r line; do
  if [ -n "${PINENTRY_LOG:-}" ]; then printf '%s\n' "$line" >>"$PINENTRY_LOG"; fi
  case $line in
    GETPIN)
      if [ -n "${PINENTRY_DELAY:-}" ]; then sleep "$PINENTRY_DELAY"; fi
      case $(answer) in
        cancel) echo "ERR 83886179 Operation cancelled <Pinentry>" ;;
        timeout) echo "ERR 83886142 Timeout <Pinentry>" ;;
        die) exit 3 ;;
        long-status) printf 'S %4998s\n' x; echo "D ${PINENTRY_PIN:-}"; echo "OK" ;;
        *) echo "D ${PINENTRY_PIN:-}"; echo "OK" ;;
      esac ;;
    CONFIRM)
      if [ -n "${PINENTRY_DELAY:-}" ]; then sleep "$PINENTRY_DELAY"; fi
      case $(answer) in
        cancel) echo "ERR 83886179 Operation cancelled <Pinentry>" ;;
        timeout) echo "ERR 83886142 Timeout <Pinentry>" ;;
        die) exit 3 ;;
        *) echo "OK" ;;
      esac ;;
    BYE) echo "OK closing connection"; exit 0 ;;
    *) echo "OK" ;;
  esac
done
