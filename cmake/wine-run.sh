#!/usr/bin/env bash
# Runs a Windows executable under Wine, quietly and without Mono or Gecko prompts.
# WINEPREFIX should name a prefix made beforehand with `wineboot -i` (scripts/wine-prefix.sh).
# Windows open on VELTRANO_WINE_DISPLAY when it is set, else on the test screen beside the
# prefix (tests/e2e/wine_prefix.sh makes one, with a person who answers the host's dialogs),
# else on DISPLAY. With VELTRANO_WINE_TRACE naming a file, Wine's trace of the windows the
# program creates (each with its text: what a dialog says) goes there, with the program's own
# standard error.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ -n "${VELTRANO_WINE_DISPLAY:-}" ]; then
  export DISPLAY=$VELTRANO_WINE_DISPLAY
elif [ -n "${WINEPREFIX:-}" ] && [ -f "$WINEPREFIX/../screen/display" ]; then
  DISPLAY=$(cat "$WINEPREFIX/../screen/display")
  export DISPLAY
fi
if [ -n "${VELTRANO_WINE_TRACE:-}" ]; then
  export WINEDEBUG=-all,trace+win
  exec wine "$@" 2>>"$VELTRANO_WINE_TRACE"
fi
exec wine "$@"
