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
import sys
import threading
import time

import serial_service


def status_kb(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return -1


def main():
    plinth, ini, lines = sys.argv[1], sys.argv[2], int(sys.argv[3])
    checkpoint = int(sys.argv[4]) if len(sys.argv) > 4 else max(lines // 10, 1)
    service, master, counts = serial_service.start(plinth, ini)

    print(f"{'lines':>10} {'VmRSS MB':>9} {'VmHWM MB':>9}")
    print(f"{0:>10} {status_kb(service.pid, 'VmRSS') / 1024:9.1f} {status_kb(service.pid, 'VmHWM') / 1024:9.1f}")
    start = time.monotonic()
    for n in range(1, lines + 1):
        os.write(master, b"S%09d %7d  ITEM %d\r\n" % (n, n % 100000, n))
        if n % checkpoint == 0:
            while counts[b"COM ATTN: "] < n:
                time.sleep(0.01)
            print(f"{n:>10} {status_kb(service.pid, 'VmRSS') / 1024:9.1f} "
                  f"{status_kb(service.pid, 'VmHWM') / 1024:9.1f}", flush=True)
    elapsed = time.monotonic() - start
    while counts[b"COM ATTN: "] < lines:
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
