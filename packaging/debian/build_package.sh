#!/usr/bin/env bash
# Builds the Debian package of the Linux host from the linux-release preset's build:
#   packaging/debian/build_package.sh [OUTDIR]      (default build/package)
# The host goes to /usr/lib/<package>/, its native-messaging manifests to the folders where
# Chromium, Chrome, Edge and Firefox look system-wide. The manifests' name and allowed extensions
# come from cmake/host_identity.cmake; a release passes the real ones, e.g.
#   VELTRANO_CMAKE_ARGS="-DVELTRANO_CHROMIUM_EXTENSION_IDS=... -DVELTRANO_FIREFOX_EXTENSION_IDS=..." \
#     packaging/debian/build_package.sh
# With the test extension's identities it refuses, before building anything, unless the build is
# a test build (VELTRANO_CMAKE_ARGS=-DVELTRANO_TEST_IDENTITIES=ON, as scripts/test.sh does).
# VELTRANO_PACKAGE_BUILD_DIR names the build folder (default build/linux-release).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
out=$(mkdir -p "${1:-$source_dir/build/package}" && cd "${1:-$source_dir/build/package}" && pwd)
build=${VELTRANO_PACKAGE_BUILD_DIR:-$source_dir/build/linux-release}

# shellcheck disable=SC2086
(cd "$source_dir" && cmake --preset linux-release --fresh -B "$build" ${VELTRANO_CMAKE_ARGS:-}) >/dev/null
if [ -f "$build/packaging/debian/identity_refusal.txt" ]; then
  echo "No Debian package from these settings: $(cat "$build/packaging/debian/identity_refusal.txt")" >&2
  exit 1
fi
cmake --build "$build" -j2 --target veltrano_webpki_host
# shellcheck source=/dev/null
source "$build/packaging/debian/package.env"
arch=$(dpkg --print-architecture)

root="$build/packaging/debian/root"
rm -rf "$root"
mkdir -p "$root/DEBIAN"
install -D -m 755 "$build/src/host/veltrano_webpki_host" "$root/usr/lib/$PACKAGE/veltrano_webpki_host"
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$root/usr/lib/$PACKAGE/veltrano_webpki_host"
manifest="$NATIVE_HOST_NAME.json"
conffiles=()
for browser_dir in etc/chromium etc/opt/chrome etc/opt/edge; do
  install -D -m 644 "$build/packaging/debian/manifests/chromium/$manifest" \
    "$root/$browser_dir/native-messaging-hosts/$manifest"
  conffiles+=("/$browser_dir/native-messaging-hosts/$manifest")
done
install -D -m 644 "$build/packaging/debian/manifests/firefox/$manifest" \
  "$root/usr/lib/mozilla/native-messaging-hosts/$manifest"
install -D -m 644 "$here/copyright" "$root/usr/share/doc/$PACKAGE/copyright"
# A native package (no Debian revision): its changelog is changelog.gz.
gzip -9n -c "$here/changelog" >"$root/usr/share/doc/$PACKAGE/changelog.gz"
chmod 644 "$root/usr/share/doc/$PACKAGE/changelog.gz"
mkdir -p "$root/usr/share/lintian/overrides"
sed "s/@PACKAGE@/$PACKAGE/" "$here/lintian-overrides.in" >"$root/usr/share/lintian/overrides/$PACKAGE"
chmod 644 "$root/usr/share/lintian/overrides/$PACKAGE"
printf '%s\n' "${conffiles[@]}" >"$root/DEBIAN/conffiles"

# The shared libraries the host needs, as package dependencies (dpkg-shlibdeps wants a
# debian/control beside it).
shlibs="$build/packaging/debian/shlibs"
rm -rf "$shlibs"
mkdir -p "$shlibs/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$PACKAGE" "$PACKAGE" >"$shlibs/debian/control"
depends=$(cd "$shlibs" && dpkg-shlibdeps -O "$root/usr/lib/$PACKAGE/veltrano_webpki_host" 2>/dev/null |
  sed -n 's/^shlibs:Depends=//p')
if [ -z "$depends" ]; then
  echo "dpkg-shlibdeps found no dependencies" >&2
  exit 1
fi
# libcurl is opened when a time-stamp is first asked for (src/timestamp/linux/curl_library.cpp),
# so dpkg-shlibdeps does not see it; CURLOPT_PROTOCOLS_STR needs 7.85.
depends="$depends, libcurl4 (>= 7.85.0)"

size=$(du -k -s --exclude=DEBIAN "$root" | cut -f1)
sed -e "s/@PACKAGE@/$PACKAGE/" -e "s/@VERSION@/$VERSION/" -e "s/@ARCH@/$arch/" -e "s/@SIZE@/$size/" \
  -e "s/@DEPENDS@/$depends/" "$here/control.in" >"$root/DEBIAN/control"
(cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum >DEBIAN/md5sums)
chmod 644 "$root/DEBIAN/control" "$root/DEBIAN/conffiles" "$root/DEBIAN/md5sums"

deb="$out/${PACKAGE}_${VERSION}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"
