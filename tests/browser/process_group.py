"""Ending a browser started as a process group of its own (start_new_session), with its helper
and content processes."""

import os
import signal
import subprocess


def stop_process_group(process, timeout=10):
    """SIGTERM to the group, then SIGKILL if the browser has not ended within `timeout` seconds."""
    try:
        os.killpg(process.pid, signal.SIGTERM)
        process.wait(timeout=timeout)
    except (ProcessLookupError, subprocess.TimeoutExpired):
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
