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
import threading
import time
import tty


def main():
    plinth, ini, lines, rate = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
    master, slave = os.openpty()
    tty.setraw(slave)
    env = dict(os.environ, PLINTH_COM1=os.ttyname(slave))
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
        env.pop(name, None)
    service = subprocess.Popen([plinth, "--batch", "/AUTOCONNECT", "/I=" + ini], env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    received = [0]
    bulk_lines = [0]
    connected = threading.Event()

    def count_lines():
        for line in service.stdout:
            if line.startswith(b"COM ATTN: "):
                received[0] += 1
            elif line.startswith(b"BULK: "):
                bulk_lines[0] += 1
            elif line.startswith(b"DONE CONNECTION TO SQL SERVER:"):
                connected.set()

    reader = threading.Thread(target=count_lines, daemon=True)
    reader.start()
    if not connected.wait(60):
        service.kill()
        sys.exit("the service did not connect")
    start = time.monotonic()
    for n in range(1, lines + 1):
        due = start + (n - 1) / rate
        pause = due - time.monotonic()
        if pause > 0:
            time.sleep(pause)
        os.write(master, b"S%09d %7d  ITEM %d\r\n" % (n, n % 100000, n))
    while received[0] < lines:
        time.sleep(0.01)
    service.send_signal(signal.SIGTERM)
    _, status, usage = os.wait4(service.pid, 0)
    reader.join(5)
    cpu = usage.ru_utime + usage.ru_stime
    print(f"{lines} lines at {rate:g}/s: CPU {cpu:.2f} s ({usage.ru_utime:.2f} user, "
          f"{usage.ru_stime:.2f} system), {1e6 * cpu / lines:.0f} us a line, "
          f"{bulk_lines[0]} BULK lines in the log, exit status {os.waitstatus_to_exitcode(status)}")


if __name__ == "__main__":
    main()
