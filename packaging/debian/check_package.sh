#!/usr/bin/env bash
# Checks a Debian package made by build_package.sh: lintian finds no error or warning (beyond
# the overrides the package carries), and installed into a scratch root with dpkg it puts the
# host and the four manifests where the browsers look, the installed host answers getStatus,
# and removing and purging it take everything away again.
#   packaging/debian/check_package.sh DEB
set -euo pipefail
deb=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
package=$(dpkg-deb -f "$deb" Package)
version=$(dpkg-deb -f "$deb" Version)
failures=0
check() {
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what"
    failures=$((failures + 1))
  fi
}

check "lintian" lintian --fail-on error,warning "$deb"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root="$scratch/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg_root() { dpkg --root="$root" --force-not-root --force-depends --force-script-chrootless "$@" >/dev/null 2>&1; }
dpkg_root -i "$deb"

host=/usr/lib/$package/veltrano_webpki_host
check "the host is installed, executable" test -x "$root$host"
name=$(basename "$(dpkg-deb -c "$deb" | awk '/usr\/lib\/mozilla\/native-messaging-hosts\/.+\.json$/ {print $NF}')" .json)
check "a native-messaging name" test -n "$name"
manifest_says() { grep -qF -- "$2" "$root$1"; }
for manifest in /etc/chromium/native-messaging-hosts /etc/opt/chrome/native-messaging-hosts \
    /etc/opt/edge/native-messaging-hosts /usr/lib/mozilla/native-messaging-hosts; do
  file="$manifest/$name.json"
  check "$file names the host" manifest_says "$file" "\"name\": \"$name\","
  check "$file points at the installed host" manifest_says "$file" "\"path\": \"$host\","
  check "$file is a stdio host" manifest_says "$file" '"type": "stdio",'
  case $manifest in
    /usr/lib/mozilla/*) check "$file admits the Firefox extensions" manifest_says "$file" '"allowed_extensions": [' ;;
    *) check "$file admits the Chromium extensions" manifest_says "$file" '"allowed_origins": ["chrome-extension://' ;;
  esac
  case $manifest in
    /etc/*) check "$file is a conffile" grep -qxF "$file" "$root/var/lib/dpkg/info/$package.conffiles" ;;
  esac
done

request='{"id":"1","action":"getStatus"}'
answer=$(printf "\\x$(printf %02x ${#request})\\x00\\x00\\x00%s" "$request" | "$root$host" | tail -c +5)
# The capabilities list what this build serves; the version is the package's.
check "the installed host answers getStatus" test "$(jq -c '{id, ok, protocol, version}' <<<"$answer")" = \
  "{\"id\":\"1\",\"ok\":true,\"protocol\":2,\"version\":\"$version\"}"

dpkg_root -r "$package"
check "removal takes the host away" test ! -e "$root$host"
check "removal keeps the manifests under /etc (conffiles)" test -e "$root/etc/opt/chrome/native-messaging-hosts/$name.json"
dpkg_root -P "$package"
check "purging leaves nothing" test -z "$(find "$root" -type f ! -path "$root/var/*")"

echo "$((failures == 0 ? 1 : 0)) passed, $((failures == 0 ? 0 : 1)) failed"
exit $((failures == 0 ? 0 : 1))
