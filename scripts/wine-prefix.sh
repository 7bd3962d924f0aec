# Sourced by the other scripts: a fresh, quiet Wine prefix for this run, removed on exit.
# A new prefix takes about 15 s; without one made beforehand the first Wine start would time out
# test discovery.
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
