"""Whole signPdf processes beside the work nobody can avoid, done by coreutils as a stream over
the same document: Base64-decode it, hash it with SHA-256 and Base64-encode it again. Runs are
interleaved (host, pipeline, host, ...) so that both see the machine in the same state.

    python3 benchmarks/stream_compare.py RUNS DOCUMENT_BASE64 LABEL=FRAME=COMMAND...

COMMAND is the host's command line (an executable, or for instance cmake/wine-run.sh and the
Windows executable), split as a shell would split it.

Prints one Markdown row per LABEL: the median wall time of the host and of the pipeline and
their ratio, the median processor time (user and system) of both, the host's peak resident
memory and that peak over the document's size, and the pipeline's peak (its largest process).
The pipeline's time lasts until its sha256sum has ended, and counts that process too. The last
two columns set the host beside `base64 -d | sha256sum` alone (the floor of an update_only
answer: the document decoded and hashed once): that pipeline's median wall time and the
host's over it.
"""
import os
import shlex
import statistics
import subprocess
import sys
import time

# `base64 -d | tee >(sha256sum > /dev/null) | base64 -w0 > /dev/null`, with the hashing process
# started by the shell itself, so that the shell waits for it and its time counts.
PIPELINE = "exec 3> >(sha256sum > /dev/null); base64 -d | tee /dev/fd/3 | base64 -w0 > /dev/null; exec 3>&-; wait $!"
DECODE_AND_HASH = "base64 -d | sha256sum > /dev/null"


def run(argv, stdin_path, answer_path=None):
    """Wall seconds, processor seconds (user and system) and peak resident kB of a process and
    of the processes it waited for. With `answer_path`, its output goes there and must be a
    signed answer, or the refusal of a whole document over the browser's answer limit (what
    the whole-answer rows measure): any other failure would be no measurement of signing."""
    with open(stdin_path, "rb") as stdin, open(answer_path or os.devnull, "wb") as sink:
        start = time.perf_counter()
        process = subprocess.Popen(argv, stdin=stdin, stdout=sink)
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.perf_counter() - start
        process.returncode = status
    if status != 0:
        sys.exit(f"{argv[0]} ended with status {status}")
    if answer_path:
        with open(answer_path, "rb") as answer:
            head = answer.read(512)
        if b'"ok":true' not in head and b"passaria do limite de 1048576 bytes" not in head:
            sys.exit(f"{argv[0]} did not sign: {head[4:].decode(errors='replace')}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss


def document_size(base64_path):
    with open(base64_path, "rb") as text:
        text.seek(-2, os.SEEK_END)
        return os.path.getsize(base64_path) // 4 * 3 - text.read().count(b"=")


def main():
    runs = int(sys.argv[1])
    document_base64 = sys.argv[2]
    cases = [spec.split("=", 2) for spec in sys.argv[3:]]
    pipeline = ["bash", "-c", PIPELINE]
    decode_and_hash = ["bash", "-c", DECODE_AND_HASH]
    host = {label: [] for label, _, _ in cases}
    answer = document_base64 + ".answer"
    stream = []
    floor = []
    for _ in range(runs):
        for label, frame, command in cases:
            host[label].append(run(shlex.split(command), frame, answer))
            stream.append(run(pipeline, document_base64))
            floor.append(run(decode_and_hash, document_base64))
    size = document_size(document_base64)
    stream_wall = statistics.median(r[0] for r in stream)
    stream_cpu = statistics.median(r[1] for r in stream)
    stream_peak = max(r[2] for r in stream)
    floor_wall = statistics.median(r[0] for r in floor)
    for label, _, _ in cases:
        wall = statistics.median(r[0] for r in host[label])
        cpu = statistics.median(r[1] for r in host[label])
        peak = max(r[2] for r in host[label])
        print(f"| {label} | {wall:.3f} s | {stream_wall:.3f} s | {wall / stream_wall:.2f} | "
              f"{cpu:.3f} s | {stream_cpu:.3f} s | {peak / 1024:.1f} MiB | {peak * 1024 / size:.2f} | "
              f"{stream_peak / 1024:.1f} MiB | {floor_wall:.3f} s | {wall / floor_wall:.2f} |")


if __name__ == "__main__":
    main()
