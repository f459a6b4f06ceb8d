#!/usr/bin/env python3
"""A serial burst without a line end: the headless service on a pseudo-terminal gets BYTES
characters with no CR LF, then a line end. Prints the service's peak memory (VmHWM) and whether
it is still serving; then SIGTERM.

    serial_burst.py PLINTH INI BYTES [LIMIT_KB]

LIMIT_KB, when given, is the service's address-space limit (ulimit -v).
"""
import os
import resource
import signal
import subprocess
import sys
import time
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "serial"))
from serial_memory import status_kb  # noqa: E402


def main():
    plinth, ini, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
    limit = int(sys.argv[4]) * 1024 if len(sys.argv) > 4 else None
    master, slave = os.openpty()
    tty.setraw(slave)
    env = dict(os.environ, PLINTH_COM1=os.ttyname(slave))
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
        env.pop(name, None)

    def limited():
        if limit:
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    service = subprocess.Popen([plinth, "--batch", "/AUTOCONNECT", "/I=" + ini], env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=limited)
    deadline = time.time() + 60
    out = b""
    while b"DONE CONNECTION TO SQL SERVER:" not in out and time.time() < deadline:
        out += os.read(service.stdout.fileno(), 4096)
    chunk = b"B" * 65536
    start = time.time()
    sent = 0
    while sent < size:
        sent += os.write(master, chunk[: min(len(chunk), size - sent)])
    os.write(master, b"\r\n")
    # The service reads what waits at 50 ms ticks; the burst is taken when the port is empty.
    while time.time() < start + 300:
        time.sleep(0.5)
        if service.poll() is not None:
            break
        waiting = int(subprocess.run(["sh", "-c", f"cat /proc/{service.pid}/io | grep rchar"],
                                     capture_output=True, text=True).stdout.split()[1])
        if waiting >= size:
            time.sleep(2)
            break
    alive = service.poll() is None
    peak = status_kb(service.pid, "VmHWM") if alive else -1
    print(f"burst of {size:,} bytes without a line end: service {'still serving' if alive else 'ended'}, "
          f"peak RSS {peak / 1024:.1f} MB, {time.time() - start:.1f} s")
    service.send_signal(signal.SIGTERM)
    out2, err = service.communicate(timeout=60)
    print(f"status after SIGTERM: {service.returncode}; stderr: {err.decode(errors='replace')[:300]}")


if __name__ == "__main__":
    main()
