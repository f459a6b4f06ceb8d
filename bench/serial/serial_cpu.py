#!/usr/bin/env python3
"""CPU time of the headless serial service per line, at a steady line rate.

Starts `plinth --batch /AUTOCONNECT` on the slave side of a pseudo-terminal, writes LINES report
lines into the master at RATE lines a second (each line alone, as a device sends them), waits
until the service has taken every line, stops it with SIGTERM and prints the CPU time (user and
system) the service used, from the kernel's accounting of the ended process.

    serial_cpu.py PLINTH INI LINES RATE

The INI must name COM1 in MODE; PLINTH_COM1 is set to the pseudo-terminal here.
"""
import os
import signal
import subprocess
import sys
import time

import serial_service


def main():
    plinth, ini, lines, rate = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
    service, master, counts = serial_service.start(plinth, ini, (b"COM ATTN: ", b"BULK: "),
                                                   stderr=subprocess.DEVNULL)
    start = time.monotonic()
    for n in range(1, lines + 1):
        due = start + (n - 1) / rate
        pause = due - time.monotonic()
        if pause > 0:
            time.sleep(pause)
        os.write(master, b"S%09d %7d  ITEM %d\r\n" % (n, n % 100000, n))
    while counts[b"COM ATTN: "] < lines:
        time.sleep(0.01)
    service.send_signal(signal.SIGTERM)
    _, status, usage = os.wait4(service.pid, 0)
    cpu = usage.ru_utime + usage.ru_stime
    print(f"{lines} lines at {rate:g}/s: CPU {cpu:.2f} s ({usage.ru_utime:.2f} user, "
          f"{usage.ru_stime:.2f} system), {1e6 * cpu / lines:.0f} us a line, "
          f"{counts[b'BULK: ']} BULK lines in the log, exit status {os.waitstatus_to_exitcode(status)}")


if __name__ == "__main__":
    main()
