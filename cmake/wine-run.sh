#!/usr/bin/env bash
# Runs a Windows executable under Wine, quietly and without Mono or Gecko prompts.
# WINEPREFIX should name a prefix made beforehand with `wineboot -i` (scripts/wine-prefix.sh).
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
exec wine "$@"
