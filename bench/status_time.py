"""Wall time of whole getStatus processes: spawn, one frame in, one frame out, exit.

    python3 bench/status_time.py HOST_EXECUTABLE [RUNS]
"""
import os
import statistics
import struct
import sys
import tempfile
import time


def main():
    host = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 300
    body = b'{"id":"1","action":"getStatus"}'
    with tempfile.TemporaryFile() as frame, open(os.devnull, "wb") as sink:
        frame.write(struct.pack("<I", len(body)) + body)
        times = []
        for _ in range(runs):
            frame.seek(0)
            start = time.perf_counter()
            pid = os.posix_spawn(host, [host], os.environ,
                                 file_actions=[(os.POSIX_SPAWN_DUP2, frame.fileno(), 0),
                                               (os.POSIX_SPAWN_DUP2, sink.fileno(), 1)])
            _, status = os.waitpid(pid, 0)
            times.append(time.perf_counter() - start)
            if status != 0:
                sys.exit(f"host exited with status {status}")
    times.sort()
    ms = [t * 1000 for t in times]
    print(f"| runs | median | 10th percentile | 90th percentile |")
    print(f"| --- | --- | --- | --- |")
    print(f"| {runs} | {statistics.median(ms):.2f} ms | {ms[len(ms) // 10]:.2f} ms | {ms[len(ms) * 9 // 10]:.2f} ms |")


if __name__ == "__main__":
    main()
