#!/usr/bin/env python3
"""Memory of the headless serial service over a long run.

Starts `plinth --batch /AUTOCONNECT` on the slave side of a pseudo-terminal, writes LINES report
lines into the master as fast as the service takes them, and reads the service's resident memory
(VmRSS, and the peak VmHWM) from /proc after every CHECKPOINT lines. Then, while lines go on
arriving without pause, SIGTERM: the time the service took to end and its exit status are
printed.

    serial_memory.py PLINTH INI LINES [CHECKPOINT]

The INI must name COM1 in MODE; PLINTH_COM1 is set to the pseudo-terminal here. The database
must be reachable as the INI and the environment say.
"""
import os
import signal
import subprocess
import sys
import threading
import time
import tty


def status_kb(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return -1


def main():
    plinth, ini, lines = sys.argv[1], sys.argv[2], int(sys.argv[3])
    checkpoint = int(sys.argv[4]) if len(sys.argv) > 4 else max(lines // 10, 1)
    master, slave = os.openpty()
    tty.setraw(slave)
    env = dict(os.environ, PLINTH_COM1=os.ttyname(slave))
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
        env.pop(name, None)
    service = subprocess.Popen([plinth, "--batch", "/AUTOCONNECT", "/I=" + ini], env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    received = [0]
    connected = threading.Event()

    def count_lines():
        for line in service.stdout:
            if line.startswith(b"COM ATTN: "):
                received[0] += 1
            elif line.startswith(b"DONE CONNECTION TO SQL SERVER:"):
                connected.set()

    reader = threading.Thread(target=count_lines, daemon=True)
    reader.start()
    if not connected.wait(60):
        service.kill()
        sys.exit("the service did not connect: " + service.stderr.read().decode(errors="replace"))

    print(f"{'lines':>10} {'VmRSS MB':>9} {'VmHWM MB':>9}")
    print(f"{0:>10} {status_kb(service.pid, 'VmRSS') / 1024:9.1f} {status_kb(service.pid, 'VmHWM') / 1024:9.1f}")
    start = time.monotonic()
    for n in range(1, lines + 1):
        os.write(master, b"S%09d %7d  ITEM %d\r\n" % (n, n % 100000, n))
        if n % checkpoint == 0:
            while received[0] < n:
                time.sleep(0.01)
            print(f"{n:>10} {status_kb(service.pid, 'VmRSS') / 1024:9.1f} "
                  f"{status_kb(service.pid, 'VmHWM') / 1024:9.1f}", flush=True)
    elapsed = time.monotonic() - start
    while received[0] < lines:
        time.sleep(0.01)

    # SIGTERM while lines go on arriving without pause: the service ends after the line in hand.
    def flood():
        n = lines
        try:
            while service.poll() is None:
                n += 1
                os.write(master, b"S%09d %7d  ITEM %d\r\n" % (n, n % 100000, n))
        except OSError:
            pass

    flooding = threading.Thread(target=flood, daemon=True)
    flooding.start()
    time.sleep(1)
    stop = time.monotonic()
    service.send_signal(signal.SIGTERM)
    status = service.wait(120)
    print(f"{lines} lines in {elapsed:.1f} s; SIGTERM while lines arrive without pause: "
          f"ended after {time.monotonic() - stop:.2f} s, status {status}")


if __name__ == "__main__":
    main()
