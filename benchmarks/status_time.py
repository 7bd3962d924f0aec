"""Wall time of whole getStatus processes: spawn, one frame in, one frame out, exit; each
executable in turn, so that a program that does nothing (/bin/true) shows what starting any
process costs on the machine at that moment.

    python3 benchmarks/status_time.py EXECUTABLE... 
"""
import os
import statistics
import struct
import sys
import tempfile
import time


def measure(executable, runs):
    body = b'{"id":"1","action":"getStatus"}'
    with tempfile.TemporaryFile() as frame, open(os.devnull, "wb") as sink:
        frame.write(struct.pack("<I", len(body)) + body)
        times = []
        for _ in range(runs):
            frame.seek(0)
            start = time.perf_counter()
            pid = os.posix_spawn(executable, [executable], os.environ,
                                 file_actions=[(os.POSIX_SPAWN_DUP2, frame.fileno(), 0),
                                               (os.POSIX_SPAWN_DUP2, sink.fileno(), 1)])
            _, status = os.waitpid(pid, 0)
            times.append(time.perf_counter() - start)
            if status != 0:
                sys.exit(f"{executable} exited with status {status}")
    return sorted(t * 1000 for t in times)


def main():
    runs = 300
    print("| executable | runs | median | 10th percentile | 90th percentile |")
    print("| --- | --- | --- | --- | --- |")
    for executable in sys.argv[1:]:
        ms = measure(executable, runs)
        print(f"| {os.path.basename(executable)} | {runs} | {statistics.median(ms):.2f} ms | "
              f"{ms[len(ms) // 10]:.2f} ms | {ms[len(ms) * 9 // 10]:.2f} ms |")


if __name__ == "__main__":
    main()
