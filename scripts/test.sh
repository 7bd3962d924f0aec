#!/usr/bin/env bash
# Builds everything (presets linux, linux-asan and windows) and runs every test: the native
# tests, the same under AddressSanitizer and UndefinedBehaviorSanitizer, the Windows tests under
# Wine, and the end-to-end tests against both host executables. Fails when any test fails.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
source scripts/wine-prefix.sh

echo "== Building: windows"
cmake --preset windows >/dev/null
cmake --build --preset windows -j2
windows_host="$PWD/build/windows/src/main/veltrano_webpki_host.exe"
import_tool="$PWD/build/windows/tools/wine_cert_import/import_certificate.exe"

# The Windows host's end-to-end tests run in the linux build only: under the sanitizers they
# would check nothing new (the host under test is the Windows executable) and cost another Wine
# prefix.
for preset in linux linux-asan; do
  echo "== Building: $preset"
  windows=(-DVELTRANO_WINDOWS_HOST= -DVELTRANO_WINDOWS_IMPORT_TOOL=)
  if [ "$preset" = linux ]; then
    windows=(-DVELTRANO_WINDOWS_HOST="$windows_host" -DVELTRANO_WINDOWS_IMPORT_TOOL="$import_tool")
  fi
  cmake --preset "$preset" "${windows[@]}" >/dev/null
  cmake --build --preset "$preset" -j2
done

failed=()
for preset in windows linux linux-asan; do
  echo "== Testing: $preset"
  if ! ctest --preset "$preset" -j2; then
    failed+=("$preset")
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "All tests passed."
