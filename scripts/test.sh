#!/usr/bin/env bash
# Builds everything (presets linux, linux-asan, windows and linux-bench) and runs every test: the
# native tests, the same under AddressSanitizer and UndefinedBehaviorSanitizer, the Windows tests
# under Wine, the installer's tests (tests/installer: installations under Wine, signing,
# reproducibility), and the end-to-end tests against both host executables, through pipes and
# through a headless Chromium and a headless Firefox ESR (tests/browser); runs one short
# benchmark; builds the Debian package of the Linux host and checks it; then runs each fuzz target
# (preset fuzz) for a fixed number of inputs from a fixed seed. Fails when any test fails, the
# benchmarks do not build or run, the package check fails or a fuzzer finds a fault.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
source scripts/wine-prefix.sh

echo "== Building: windows"
cmake --preset windows >/dev/null
cmake --build --preset windows -j2
windows_host="$PWD/build/windows/src/host/veltrano_webpki_host.exe"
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

# The benchmarks build with the tests' support libraries and the host's code: a change that breaks
# them fails here, and one short signPdf cycle (a 100 kB document through the host with the
# software key) shows that they still run. The figures come from benchmarks/run.sh.
echo "== Building: linux-bench"
if ! { cmake --preset linux-bench >/dev/null && cmake --build --preset linux-bench -j2; }; then
  failed+=("linux-bench")
else
  echo "== Benchmarks"
  # A benchmark that fails its own check reports an error but still exits with 0.
  if ! bench_output=$(build/linux-bench/benchmarks/veltrano_request_cycle_benchmark \
        --benchmark_filter='^SignPdfCycle/100kB/table/' --benchmark_min_time=0.2 2>&1) ||
      grep -q 'ERROR OCCURRED' <<< "$bench_output"; then
    failed+=("linux-bench")
  fi
  echo "$bench_output"
fi

echo "== Debian package"
if ! deb=$(VELTRANO_CMAKE_ARGS=-DVELTRANO_TEST_IDENTITIES=ON packaging/debian/build_package.sh build/package | tail -n 1) ||
    ! packaging/debian/check_package.sh "$deb"; then
  failed+=("debian-package")
fi

# Each fuzzer starts from its seed corpus and saved crash inputs alone, with a fixed seed, and
# stops after a fixed number of inputs: the same commit always meets the same inputs, so it
# always gets the same verdict, whatever the machine's speed. What it finds goes to a fresh folder
# each run (build/fuzz/ci-corpus; build/fuzz/corpus is left to the long runs made by hand). A
# crash, a leak, a time-out or an allocation beyond the limit stops it with a failing status and
# the input in build/fuzz/artifacts. Deep searches are runs of their own (README, Fuzzing).
#
# Each target's count of inputs is what it ran in 60 s with this seed on the two-core build
# machine, shared with other builds (load about 20): host 532 exec/s, base64 3781,
# pades_sign 198, certificate 2129; timestamp_reply ran 100 000 exec/s on a quieter machine, its
# count is a tenth of that minute. signed_attributes was measured on a faster machine, where
# base64's and certificate's counts took 3 to 4 s and its own 150 000 inputs 3.4 s (45 000
# exec/s): the same share of the build machine's minute. The stamp's decoders (png_image, jpeg_image, appearance) ran
# 55 000, 175 000 and 21 600 exec/s on a machine where base64 ran 79 000: their counts are a
# minute at a twentieth of that. A quiet machine gets through them sooner. The stamp's targets
# have tighter limits of their own: a picture is at most 4 megapixels, a text 2,000 characters.
# icp_brasil ran 27 600 exec/s on a quieter machine where certificate ran 43 300: its count is a
# minute at that rate scaled as certificate's (about 1 360).
echo "== Building: fuzz"
cmake --preset fuzz >/dev/null
declare -A fuzz_runs=([host]=32000 [base64]=230000 [pades_sign]=12000 [certificate]=130000 [timestamp_reply]=600000
  [png_image]=150000 [jpeg_image]=500000 [appearance]=60000 [signed_attributes]=150000 [icp_brasil]=80000
  [streamed_document]=100000)
declare -A fuzz_limits=([png_image]="-timeout=5 -rss_limit_mb=1024" [jpeg_image]="-timeout=5 -rss_limit_mb=512"
  [appearance]="-timeout=5 -rss_limit_mb=512")
fuzzers=(host base64 pades_sign certificate timestamp_reply png_image jpeg_image appearance signed_attributes icp_brasil
  streamed_document)
cmake --build --preset fuzz -j2 --target "${fuzzers[@]/#/fuzz_}"
for fuzzer in "${fuzzers[@]}"; do
  echo "== Fuzzing: $fuzzer, ${fuzz_runs[$fuzzer]} inputs"
  rm -rf "build/fuzz/ci-corpus/$fuzzer"
  mkdir -p "build/fuzz/ci-corpus/$fuzzer" "build/fuzz/artifacts/$fuzzer"
  seeds=("fuzz/corpus/$fuzzer")
  if [ -d "fuzz/regressions/$fuzzer" ]; then seeds+=("fuzz/regressions/$fuzzer"); fi
  read -r -a limits <<< "${fuzz_limits[$fuzzer]:--timeout=25 -rss_limit_mb=2048}"
  if ! "build/fuzz/fuzz/fuzz_$fuzzer" -seed=1 -runs="${fuzz_runs[$fuzzer]}" "${limits[@]}" \
      -malloc_limit_mb=512 -print_final_stats=1 \
      -artifact_prefix="build/fuzz/artifacts/$fuzzer/" "build/fuzz/ci-corpus/$fuzzer" "${seeds[@]}" \
      2>"build/fuzz/artifacts/$fuzzer.log"; then
    tail -n 60 "build/fuzz/artifacts/$fuzzer.log"
    failed+=("fuzz_$fuzzer")
  else
    grep -E '^(stat::number_of_executed_units|#[0-9]+.*DONE)' "build/fuzz/artifacts/$fuzzer.log" || true
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "All tests passed."
