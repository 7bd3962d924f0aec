#!/usr/bin/env bash
# Reproducibility: builds the host and the installer again, in another folder, without ccache,
# and compares them byte for byte with those of REFERENCE_BUILD (the same sources and
# settings). The host in a build folder is never signed; the installer is compared when the
# reference build does not sign.
#
# Usage: reproducible_test.sh SOURCE_DIR REFERENCE_BUILD WORK_DIR
set -euo pipefail
source_dir=$1
reference=$2
work=$3

cached() {  # the value of a setting in the reference build's CMake cache
  sed -n "s/^$1:[A-Z]*=//p" "$reference/CMakeCache.txt"
}
rm -rf "$work"
unset CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER
export CCACHE_DISABLE=1
cmake -S "$source_dir" -B "$work" -G Ninja -DBUILD_TESTING=OFF \
  -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE="$(cached CMAKE_BUILD_TYPE)" \
  -DVELTRANO_NATIVE_HOST_NAME="$(cached VELTRANO_NATIVE_HOST_NAME)" \
  -DVELTRANO_CHROMIUM_EXTENSION_IDS="$(cached VELTRANO_CHROMIUM_EXTENSION_IDS)" \
  -DVELTRANO_FIREFOX_EXTENSION_IDS="$(cached VELTRANO_FIREFOX_EXTENSION_IDS)" \
  -DVELTRANO_TEST_IDENTITIES="$(cached VELTRANO_TEST_IDENTITIES)" >/dev/null
cmake --build "$work" --target veltrano_installer -j2 >"$work/build.log" 2>&1 || { tail -n 40 "$work/build.log"; exit 1; }

status=0
compare() {
  if cmp "$reference/$1" "$work/$1"; then
    echo "identical: $1 ($(sha256sum <"$work/$1" | cut -c1-64))"
  else
    echo "FAIL: $1 differs between $reference and $work"
    status=1
  fi
}
compare src/host/veltrano_webpki_host.exe
if [ -n "$(cached VELTRANO_SIGN_PKCS12)" ]; then
  echo "The reference build signs its installer: only the host is compared."
else
  compare installer/AssinadorVeltranoSetup.exe
fi
rm -rf "$work"
exit $status
