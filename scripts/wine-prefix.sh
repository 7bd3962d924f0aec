# Sourced by test.sh (the Windows build's tests, which CTest runs under Wine) and demo.sh: a
# fresh, quiet Wine prefix for this run, removed on exit. A new prefix takes about 15 s; without
# one made beforehand the first Wine start would time out test discovery. The end-to-end tests
# of the Windows host make their own prefix with the test certificates (tests/e2e/wine_prefix.sh).
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
WINEPREFIX="$(mktemp -d "${TMPDIR:-/tmp}/veltrano-wine.XXXXXX")"
export WINEPREFIX

remove_wine_prefix() {
  # Stops the Wine server of this prefix only, then removes the prefix.
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap remove_wine_prefix EXIT

echo "Creating the Wine prefix $WINEPREFIX"
wineboot -i >/dev/null 2>&1
