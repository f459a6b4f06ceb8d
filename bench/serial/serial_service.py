"""The headless serial service on a pseudo-terminal, for the serial benchmarks.

start(PLINTH, INI) starts `plinth --batch /AUTOCONNECT` on the slave side of a new
pseudo-terminal (PLINTH_COM1 names it; the INI must name COM1 in MODE), counts the lines of its
log that begin with each prefix of `counted` as they arrive, and returns once it has connected:
(the process, the master's descriptor, the counts by prefix). Its standard error goes to
`stderr` (a pipe, read when it does not connect).
"""
import os
import subprocess
import sys
import threading
import tty


def start(plinth, ini, counted=(b"COM ATTN: ",), stderr=subprocess.PIPE):
    master, slave = os.openpty()
    tty.setraw(slave)
    env = dict(os.environ, PLINTH_COM1=os.ttyname(slave))
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
        env.pop(name, None)
    service = subprocess.Popen([plinth, "--batch", "/AUTOCONNECT", "/I=" + ini], env=env,
                               stdout=subprocess.PIPE, stderr=stderr)
    counts = dict.fromkeys(counted, 0)
    connected = threading.Event()

    def count_lines():
        for line in service.stdout:
            for prefix in counted:
                if line.startswith(prefix):
                    counts[prefix] += 1
            if line.startswith(b"DONE CONNECTION TO SQL SERVER:"):
                connected.set()

    threading.Thread(target=count_lines, daemon=True).start()
    if not connected.wait(60):
        service.kill()
        why = service.stderr.read().decode(errors="replace") if service.stderr else ""
        sys.exit("the service did not connect: " + why)
    return service, master, counts
