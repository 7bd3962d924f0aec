#!/usr/bin/env bash
# build_package.sh refuses to package a host that admits the test extension (its key is public)
# unless the build is a test build, and says why before building anything.
#   packaging/debian/release_identity_test.sh WORK_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$1
rm -rf "$work"
mkdir -p "$work"
failures=0

# Refused: the exit status, the words, and that nothing was built.
expect_refusal() {
  local name=$1 args=$2 says=$3
  local status=0
  VELTRANO_PACKAGE_BUILD_DIR="$work/$name" VELTRANO_CMAKE_ARGS="$args" \
    bash "$here/build_package.sh" "$work/$name-out" >"$work/$name.log" 2>&1 || status=$?
  if [ "$status" -ne 1 ] || ! grep -qF -- "No Debian package from these settings: $says" "$work/$name.log" ||
      [ -e "$work/$name/src/host/veltrano_webpki_host" ] || [ -n "$(ls -A "$work/$name-out")" ]; then
    echo "FAILED: $name (status $status)"
    cat "$work/$name.log"
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
}

expect_refusal defaults "" \
  "VELTRANO_CHROMIUM_EXTENSION_IDS holds eihepemionhdngjedjgdadgiapjappbb and VELTRANO_FIREFOX_EXTENSION_IDS holds assinador@veltrano.example, the test extension's identity"
# One test identity beside a real one is refused as well.
expect_refusal one_test_id \
  "-DVELTRANO_CHROMIUM_EXTENSION_IDS=abcdefghijklmnopabcdefghijklmnop;eihepemionhdngjedjgdadgiapjappbb -DVELTRANO_FIREFOX_EXTENSION_IDS=assinador@veltrano.com.br" \
  "VELTRANO_CHROMIUM_EXTENSION_IDS holds eihepemionhdngjedjgdadgiapjappbb, the test extension's identity"

# Real identities, or a test build, get past the check (the configured build is not built here).
for allowed in "-DVELTRANO_CHROMIUM_EXTENSION_IDS=abcdefghijklmnopabcdefghijklmnop -DVELTRANO_FIREFOX_EXTENSION_IDS=assinador@veltrano.com.br" \
    "-DVELTRANO_TEST_IDENTITIES=ON"; do
  build="$work/allowed"
  rm -rf "$build"
  (cd "$here/../.." && cmake --preset linux-release --fresh -B "$build" $allowed) >"$work/allowed.log" 2>&1
  if [ -e "$build/packaging/debian/identity_refusal.txt" ] || [ ! -e "$build/packaging/debian/package.env" ]; then
    echo "FAILED: allowed with $allowed"
    failures=$((failures + 1))
  else
    echo "ok: allowed with $allowed"
  fi
done
rm -rf "$work"
exit $((failures == 0 ? 0 : 1))
