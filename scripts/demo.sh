#!/usr/bin/env bash
# The main job: builds the Windows host, veltrano_webpki_host.exe, and talks to it under Wine
# exactly as the browser does, through a native-messaging frame on a pipe, printing each
# decoded response.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

echo "== Building the Windows host"
cmake --preset windows -DBUILD_TESTING=OFF >/dev/null
cmake --build --preset windows --target veltrano_webpki_host -j2
echo "== Building the framing tool (native)"
cmake --preset linux -DBUILD_TESTING=OFF >/dev/null
cmake --build --preset linux --target veltrano_frame -j2

host="$PWD/build/windows/src/main/veltrano_webpki_host.exe"
frame="$PWD/build/linux/tools/frame_request/veltrano_frame"

source scripts/wine-prefix.sh

# Sends one request to the host under Wine and prints the response.
ask() {
  echo "== Request:  $1"
  printf '   Response: '
  "$frame" --wine "$host" "$1"
}

ask '{"id":"1","action":"getStatus"}'
