#!/usr/bin/env bash
# Measures the host: the signPdf request cycle in-process (Google Benchmark, stage by stage,
# against the unavoidable work), whole processes (wall time and peak memory from
# /usr/bin/time -v) natively and for the Windows executable under Wine with a real key, and
# whole processes beside the same work done by coreutils as a stream (compare).
#
#   benchmarks/run.sh [status|inprocess|prepare|process|compare|batch|all]      (default: all)
#
# Environment:
#   NATIVE_BUILD   build of the linux-bench preset   (default: build/linux-bench)
#   WINDOWS_BUILD  build of the windows preset       (default: build/windows; skipped if absent)
#   SIZES          document sizes in bytes           (default: 100 kB, 1, 10, 100 and 400 MB)
#   COMPARE_SIZES  document sizes for compare        (default: 20 and 40 MB)
#   RUNS           interleaved runs for compare      (default: 5)
#   BATCH_COUNT    documents of the batch run         (default: 20)
#   BATCH_SIZE     their size in bytes                (default: 1 MB)
#   WORK           scratch directory for documents and frames (default: a new one in /tmp)
# Results go to standard output as Markdown tables, and to $WORK.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
what=${1:-all}
native=$(realpath -m "${NATIVE_BUILD:-$repo/build/linux-bench}")
windows=$(realpath -m "${WINDOWS_BUILD:-$repo/build/windows}")
sizes=${SIZES:-"100000 1000000 10000000 100000000 400000000"}
compare_sizes=${COMPARE_SIZES:-"20000000 40000000"}
runs=${RUNS:-5}
work=$(realpath -m "${WORK:-$(mktemp -d /tmp/veltrano-bench.XXXXXX)}")
mkdir -p "$work"

request_tool=$native/benchmarks/veltrano_bench_request
bench_host=$native/benchmarks/veltrano_bench_host
native_host=$native/src/host/veltrano_webpki_host
windows_host=$windows/src/host/veltrano_webpki_host.exe
import_tool=$windows/tools/wine_cert_import/import_certificate.exe

for tool in "$request_tool" "$bench_host" "$native_host"; do
  [ -x "$tool" ] || { echo "missing $tool: build the linux-bench preset first" >&2; exit 1; }
done

echo "Machine: $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GB", $2/1048576}' /proc/meminfo); load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo

human() {  # bytes -> "100 kB", "10 MB"
  awk -v b="$1" 'BEGIN { if (b >= 1e6) printf "%g MB\n", b/1e6; else printf "%g kB\n", b/1e3 }'
}

# PEAK_KB IDLE_KB BYTES -> (peak - idle) / bytes
ratio() {
  awk -v p="$1" -v i="$2" -v b="$3" 'BEGIN { printf "%.2f", (p - i) * 1024 / b }'
}

# Runs COMMAND... with FRAME on standard input; prints "wall_seconds peak_kB ok|FAILED".
measure() {
  local frame=$1; shift
  local out=$work/response.bin times=$work/time.txt
  /usr/bin/time -v "$@" < "$frame" > "$out" 2> "$times" || true
  local wall peak ok=FAILED
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s }' "$times")
  peak=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$times")
  if head -c 200 "$out" | grep -q '"ok":true'; then ok=ok; fi
  rm -f "$out"
  echo "$wall $peak $ok"
}

inprocess() {
  local filter
  filter=$(for s in $sizes; do human "$s" | tr -d ' '; done | paste -sd'|')
  echo "## In-process request cycle (veltrano_request_cycle_benchmark)"
  echo
  "$native/benchmarks/veltrano_request_cycle_benchmark" \
    --benchmark_filter="^(KeyOperation|Cms)$|^UpdateOnly|/(${filter})/" \
    --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
    --benchmark_out="$work/inprocess.json" --benchmark_out_format=json > "$work/inprocess.txt"
  python3 "$repo/benchmarks/summarize.py" "$work/inprocess.json"
  echo
}

prepare() {
  echo "## Preparing the signature field, document kept in memory (veltrano_pades_benchmark)"
  echo
  echo "| document | xref | objects | time |"
  echo "| --- | --- | --- | --- |"
  "$native/benchmarks/veltrano_pades_benchmark" --benchmark_filter='^BM_PrepareSignatureField/' \
    --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
    --benchmark_out="$work/prepare.json" --benchmark_out_format=json > "$work/prepare.txt"
  python3 - "$work/prepare.json" <<'PY'
import json, sys
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") != "median":
        continue
    kind = "stream" if "xref_stream:1" in b["name"] else "table"
    microseconds = b["real_time"] * {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[b["time_unit"]]
    print(f"| {b['MB']:.0f} MB | {kind} | {b['objects']:.0f} | {microseconds:.1f} us |")
PY
  echo
}

status() {
  echo "## getStatus, whole native process"
  echo
  python3 "$repo/benchmarks/status_time.py" "$native_host" /bin/true
  echo
}

wine_prefix_ready=""
prepare_wine() {
  [ -n "$wine_prefix_ready" ] && return 0
  export WINEPREFIX=$work/wine/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  # The end-to-end tests' prefix: the test PKI imported into the "MY" stores.
  bash "$repo/tests/e2e/wine_prefix.sh" setup "$work/wine" "$import_tool" > /dev/null
  wine_thumbprint=$(sha256sum "$work/wine/certificates/signer.der" | cut -d' ' -f1)
  # The Wine server stays up between requests, as it does on a desktop session.
  wineserver -p 600 > /dev/null 2>&1 || true
  wine_prefix_ready=1
}

process() {
  local have_windows=""
  if [ -f "$windows_host" ] && [ -f "$import_tool" ] && command -v wine > /dev/null; then
    have_windows=1
    prepare_wine
    echo "Windows executable: $(stat -c %s "$windows_host") bytes"
    echo
  fi
  echo "## signPdf, whole process"
  echo
  # The memory of a process that answers getStatus, for the part a document adds.
  local status_frame=$work/status.frame n_idle w_idle=0
  printf '\x1f\x00\x00\x00{"id":"1","action":"getStatus"}' > "$status_frame"
  n_idle=$(measure "$status_frame" "$bench_host" | cut -d' ' -f2)
  if [ -n "$have_windows" ]; then
    w_idle=$(measure "$status_frame" "$repo/cmake/wine-run.sh" "$windows_host" | cut -d' ' -f2)
  fi
  echo "Peak of a getStatus process: native $((n_idle / 1024)) MB, Wine $((w_idle / 1024)) MB."
  echo "\"added / size\" is (peak - that) / document size."
  echo
  echo "| document | xref | native wall | native peak | added / size | Wine wall | Wine peak | added / size |"
  echo "| --- | --- | --- | --- | --- | --- | --- | --- |"
  for size in $sizes; do
    for kind in table stream; do
      local frame=$work/request.frame bytes
      # From 1 MB up the whole signed document would pass the browser's 1 MiB answer limit,
      # and the host refuses it: those requests ask for the update alone.
      local form=()
      if [ "$size" -ge 1000000 ]; then form=(--update-only); fi
      bytes=$("$request_tool" "${form[@]}" "$size" "$kind" software "$frame")
      read -r n_wall n_peak n_ok <<< "$(measure "$frame" "$bench_host")"
      local row
      row="| $(human "$size")${form:+ (update_only)} | $kind | ${n_wall} s | $((n_peak / 1024)) MB | $(ratio "$n_peak" "$n_idle" "$bytes")"
      [ "$n_ok" = ok ] || row="$row (FAILED)"
      if [ -n "$have_windows" ]; then
        "$request_tool" "${form[@]}" "$size" "$kind" "$wine_thumbprint" "$frame" > /dev/null
        read -r w_wall w_peak w_ok <<< "$(measure "$frame" "$repo/cmake/wine-run.sh" "$windows_host")"
        row="$row | ${w_wall} s | $((w_peak / 1024)) MB | $(ratio "$w_peak" "$w_idle" "$bytes")"
        [ "$w_ok" = ok ] || row="$row (FAILED)"
      else
        row="$row | – | – | –"
      fi
      echo "$row |"
      rm -f "$frame"
    done
  done
  echo
}

# Whole signPdf processes against the streamed unavoidable work on the same document:
# `base64 -d | tee >(sha256sum) | base64 -w0` (benchmarks/stream_compare.py), and beside
# `base64 -d | sha256sum` alone (the floor of update_only), natively and, when the
# Windows build is there, under Wine with its server kept running. Both answers: the whole
# signed document, which the browser's answer limit refuses above 1 MB (what is measured then
# is the refusal: reading, decoding and preparing), and update_only.
compare() {
  local have_windows=""
  if [ -f "$windows_host" ] && [ -f "$import_tool" ] && command -v wine > /dev/null; then
    have_windows=1
    prepare_wine
  fi
  echo "## signPdf, whole process, beside the streamed unavoidable work (median of $runs, interleaved)"
  echo
  echo "| document | xref | answer | host wall | pipeline wall | ratio | host CPU | pipeline CPU | host peak | peak / document | pipeline peak | decode and hash wall | ratio to it |"
  echo "| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |"
  local frame=$work/request.frame partial=$work/update_only.frame pdf=$work/document.pdf text=$work/document.b64
  local wine_frame=$work/wine_request.frame wine_partial=$work/wine_update_only.frame
  for size in $compare_sizes; do
    for kind in table stream; do
      "$request_tool" "$size" "$kind" software "$frame" "$pdf" "$partial" > /dev/null
      base64 -w0 "$pdf" > "$text"
      local label="$(human "$size") | $kind"
      local native_host_command cases
      native_host_command=$(printf '%q' "$bench_host")
      cases=("$label | whole, native=$frame=$native_host_command" "$label | update_only, native=$partial=$native_host_command")
      if [ -n "$have_windows" ]; then
        "$request_tool" "$size" "$kind" "$wine_thumbprint" "$wine_frame" "$pdf" "$wine_partial" > /dev/null
        local wine_host
        wine_host=$(printf '%q %q' "$repo/cmake/wine-run.sh" "$windows_host")
        cases+=("$label | whole, Wine=$wine_frame=$wine_host" "$label | update_only, Wine=$wine_partial=$wine_host")
      fi
      python3 "$repo/benchmarks/stream_compare.py" "$runs" "$text" "${cases[@]}"
      rm -f "$frame" "$partial" "$pdf" "$text" "$wine_frame" "$wine_partial"
    done
  done
  echo
}

# Twenty 1 MB documents signed as one signPdfBatch (one process, the key opened once) against
# twenty signPdf processes, all with update_only (the whole signed files would not fit the
# browser's 1 MiB answer): total wall time, the largest peak, and whether every one was signed.
# Natively, and under Wine when the Windows build is there.
batch() {
  local count=${BATCH_COUNT:-20} size=${BATCH_SIZE:-1000000}
  local have_windows=""
  if [ -f "$windows_host" ] && [ -f "$import_tool" ] && command -v wine > /dev/null; then
    have_windows=1
    prepare_wine
  fi
  echo "## $count documents of $(human "$size"), update_only: one signPdfBatch against $count signPdf processes"
  echo
  echo "| host | how | wall (total) | peak (largest) | signed |"
  echo "| --- | --- | --- | --- | --- |"
  local pdf=$work/batch.pdf single=$work/single.frame batch_frame=$work/batch.frame
  local hosts=("native software key=software=$bench_host")
  if [ -n "$have_windows" ]; then hosts+=("Wine, CryptoAPI key=$wine_thumbprint=$repo/cmake/wine-run.sh $windows_host"); fi
  for entry in "${hosts[@]}"; do
    local label=${entry%%=*} rest=${entry#*=}
    local thumbprint=${rest%%=*} command=${rest#*=}
    "$request_tool" --update-only "$size" table "$thumbprint" "$single" "$pdf" > /dev/null
    # The batch names the certificate as the single request does.
    python3 - "$pdf" "$single" "$count" "$batch_frame" <<'PY'
import base64, json, struct, sys
pdf, single, count, out = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
thumbprint = json.loads(open(single, "rb").read()[4:])["thumbprint"]
text = base64.b64encode(open(pdf, "rb").read()).decode()
body = json.dumps({"id": "b", "action": "signPdfBatch", "thumbprint": thumbprint, "update_only": True,
                   "documents": [{"pdf_base64": text} for _ in range(count)]}).encode()
open(out, "wb").write(struct.pack("<I", len(body)) + body)
PY
    # The batch: one process; every result must be signed.
    local out=$work/batch_response.bin times=$work/time.txt
    # shellcheck disable=SC2086
    /usr/bin/time -v $command < "$batch_frame" > "$out" 2> "$times" || true
    local wall peak signed
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s }' "$times")
    peak=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$times")
    signed=$( (grep -a -o '"ok":true' "$out" || true) | wc -l)
    [ "$signed" -gt 0 ] && signed=$((signed - 1))  # the answer's own "ok"
    echo "| $label | one signPdfBatch | ${wall} s | $((peak / 1024)) MB | $signed of $count |"
    rm -f "$out"
    # The same documents, one signPdf process each.
    local total=0 largest=0 ok=0 w p o
    for _ in $(seq "$count"); do
      # shellcheck disable=SC2086
      read -r w p o <<< "$(measure "$single" $command)"
      total=$(awk -v a="$total" -v b="$w" 'BEGIN { printf "%.2f", a + b }')
      [ "$p" -gt "$largest" ] && largest=$p
      [ "$o" = ok ] && ok=$((ok + 1))
    done
    echo "| $label | $count signPdf processes | ${total} s | $((largest / 1024)) MB | $ok of $count |"
    rm -f "$pdf" "$single" "$batch_frame"
  done
  echo
}

case $what in
  status) status ;;
  inprocess) inprocess ;;
  prepare) prepare ;;
  process) process ;;
  compare) compare ;;
  batch) batch ;;
  all) status; inprocess; prepare; process; compare; batch ;;
  *) echo "usage: benchmarks/run.sh [status|inprocess|prepare|process|compare|batch|all]" >&2; exit 2 ;;
esac
if [ -n "$wine_prefix_ready" ]; then bash "$repo/tests/e2e/wine_prefix.sh" cleanup "$work/wine"; fi
echo "Load after: $(cut -d' ' -f1-3 /proc/loadavg)"
