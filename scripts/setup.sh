#!/usr/bin/env bash
# Installs with apt-get whatever a Debian 12 machine lacks to build the host for Linux and Windows
# and to run every test: compilers, MinGW-w64, Wine, CMake, GoogleTest, Google Benchmark, zlib for
# both targets, OpenSSL, libcurl (the Linux host's time-stamp server), NSS (the Linux host's
# certificates) with its tools, SoftHSM2, pinentry and p11-kit's proxy module for the token tests,
# dpkg-dev and lintian for the Debian package, the PDF checkers the tests call, Chromium, Firefox
# ESR and Python 3 (with Tk, which reads the clipboard) for the browser suites, clang 16 with
# libFuzzer for the fuzz targets, NSIS, osslsigncode and jq for the Windows installer, Xvfb and
# xdotool for the test screen where the Windows host's dialogs are answered (and the kit suite's
# Firefox runs), and a JDK with PDFBox 2 and BouncyCastle for the server signer that is the test
# client of the server-signing actions (tests/serversign).
set -euo pipefail

packages=(
  cmake ninja-build g++
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
  wine wine64
  googletest libgtest-dev libbenchmark-dev
  zlib1g-dev libssl-dev openssl pkg-config libcurl4-openssl-dev
  libnss3-dev libnss3-tools softhsm2 pinentry-curses p11-kit-modules
  dpkg-dev lintian
  qpdf poppler-utils mupdf-tools
  chromium firefox-esr python3 python3-tk
  clang-16 libclang-rt-16-dev
  nsis osslsigncode jq
  xvfb xdotool
  default-jdk-headless libpdfbox2-java libbcpkix-java libbcprov-java
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update
"${sudo[@]}" apt-get install -y "${missing[@]}" </dev/null
