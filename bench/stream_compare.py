"""Whole signPdf processes beside the work nobody can avoid, done by coreutils as a stream over
the same document: Base64-decode it, hash it with SHA-256 and Base64-encode it again. Runs are
interleaved (host, pipeline, host, ...) so that both see the machine in the same state.

    python3 bench/stream_compare.py RUNS DOCUMENT_BASE64 LABEL=FRAME=COMMAND...

COMMAND is the host's command line (an executable, or for instance cmake/wine-run.sh and the
Windows executable), split as a shell would split it.

Prints one Markdown row per LABEL: the median wall time of the host and of the pipeline and
their ratio, the median processor time (user and system) of both, the host's peak resident
memory and that peak over the document's size, and the pipeline's peak (its largest process).
Each run lasts until the last process it started has ended, the pipeline's sha256sum included.
"""
import ctypes
import os
import shlex
import statistics
import subprocess
import sys
import time

PIPELINE = "base64 -d | tee >(sha256sum > /dev/null) | base64 -w0 > /dev/null"


def become_subreaper():
    """Processes that a child leaves behind (the pipeline's sha256sum) become ours to wait for."""
    PR_SET_CHILD_SUBREAPER = 36
    if ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        sys.exit("prctl(PR_SET_CHILD_SUBREAPER) failed")


def run(argv, stdin_path):
    """Wall seconds, processor seconds and peak resident kB of a process and of every process
    it started, until the last of them has ended."""
    with open(stdin_path, "rb") as stdin, open(os.devnull, "wb") as sink:
        start = time.perf_counter()
        process = subprocess.Popen(argv, stdin=stdin, stdout=sink)
        cpu = peak = 0
        status = None
        while True:
            try:
                pid, code, usage = os.wait4(-1, 0)
            except ChildProcessError:
                break
            if pid == process.pid:
                status = code
            cpu += usage.ru_utime + usage.ru_stime
            peak = max(peak, usage.ru_maxrss)
        wall = time.perf_counter() - start
        process.returncode = status
    if status != 0:
        sys.exit(f"{argv[0]} ended with status {status}")
    return wall, cpu, peak


def document_size(base64_path):
    with open(base64_path, "rb") as text:
        text.seek(-2, os.SEEK_END)
        return os.path.getsize(base64_path) // 4 * 3 - text.read().count(b"=")


def main():
    become_subreaper()
    runs = int(sys.argv[1])
    document_base64 = sys.argv[2]
    cases = [spec.split("=", 2) for spec in sys.argv[3:]]
    pipeline = ["bash", "-c", PIPELINE]
    host = {label: [] for label, _, _ in cases}
    stream = []
    for _ in range(runs):
        for label, frame, command in cases:
            host[label].append(run(shlex.split(command), frame))
            stream.append(run(pipeline, document_base64))
    size = document_size(document_base64)
    stream_wall = statistics.median(r[0] for r in stream)
    stream_cpu = statistics.median(r[1] for r in stream)
    stream_peak = max(r[2] for r in stream)
    for label, _, _ in cases:
        wall = statistics.median(r[0] for r in host[label])
        cpu = statistics.median(r[1] for r in host[label])
        peak = max(r[2] for r in host[label])
        print(f"| {label} | {wall:.3f} s | {stream_wall:.3f} s | {wall / stream_wall:.2f} | "
              f"{cpu:.3f} s | {stream_cpu:.3f} s | {peak / 1024:.1f} MiB | {peak * 1024 / size:.2f} | "
              f"{stream_peak / 1024:.1f} MiB |")


if __name__ == "__main__":
    main()
