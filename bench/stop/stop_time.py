#!/usr/bin/env python3
"""Times the serial service's stop and its attempts to reconnect (see bench/stop/run.sh).

    stop_time.py PLINTH WORKDIR DB_PORT DB_DIR

1. SIGTERM during the reconnection pass over a host list whose servers take the connection and
   never answer (4 and 15 of them, before the live server): seconds from the signal to the end.
2. A host name whose name server never answers, SQLCONNECTTIMEOUT=2 (root only: a resolv.conf of
   its own through unshare -m): seconds of the first connection, seconds of one attempt to
   reconnect, and seconds from SIGTERM during a lookup to the end.
"""
import os
import pty
import random
import signal
import socket
import subprocess
import sys
import threading
import time

plinth, work, db_port, db_dir = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
PASSWORD = "plinth-test-pw"


class Silent:
    """A TCP port that takes connections and never answers."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(64)
        self.port = self.sock.getsockname()[1]
        self.kept = []
        threading.Thread(target=self.take, daemon=True).start()

    def take(self):
        while True:
            connection, _ = self.sock.accept()
            self.kept.append(connection)


def admin(sql):
    subprocess.run(["mariadb", "--no-defaults", "-S", f"{db_dir}/sock", "-uroot", "-e", sql], check=True)


def kill_service_connection():
    admin("SELECT CONCAT('KILL ', ID, ';') INTO @k FROM information_schema.PROCESSLIST "
          "WHERE DB = 'bench_stop' LIMIT 1; PREPARE s FROM @k; EXECUTE s;")


class Service:
    def __init__(self, hosts, connect_timeout=None, wrapper=()):
        master, slave = pty.openpty()
        self.master = master
        ini = f"{work}/stop.ini"
        with open(ini, "w") as f:
            f.write(f"[SETUP]\nMODE=COM1\nSQLHOST={hosts}\nSQLUSER=plinth\nSQLPW={PASSWORD}\nSQLDB=bench_stop\n"
                    + (f"SQLCONNECTTIMEOUT={connect_timeout}\n" if connect_timeout else "")
                    + "DO=INSERTONLY\n[PRIMARY]\nSTARTCHAR=1\nENDCHAR=5\nFIELDTYPE=String\nFIELDNAME=k\n"
                      "TABLE=t\n[FIELD1]\nSTARTCHAR=7\nENDCHAR=26\nFIELDTYPE=String\nFIELDNAME=v\nINSERT=Y\n")
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        env["PLINTH_COM1"] = os.ttyname(slave)
        self.started = time.monotonic()
        self.process = subprocess.Popen(list(wrapper) + [plinth, "--batch", "/AUTOCONNECT", f"/I={ini}"],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, text=True)
        self.lines = []
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.process.stdout:
            self.lines.append((time.monotonic(), line.rstrip("\n")))

    def wait_for(self, prefix, after=0):
        while True:
            for stamp, line in self.lines[after:]:
                if line.startswith(prefix):
                    return stamp
            if self.process.poll() is not None:
                raise SystemExit(f"plinth ended before '{prefix}': " + "\n".join(l for _, l in self.lines))
            time.sleep(0.005)

    def send(self, text):
        os.write(self.master, (text + "\r\n").encode())

    def stop(self):
        signalled = time.monotonic()
        self.process.send_signal(signal.SIGTERM)
        self.status = self.process.wait()
        return time.monotonic() - signalled


def lose_and_stop(service, number, inside):
    """Kills the service's connection, sends a line, and sends SIGTERM `inside` seconds after the
    first attempt to reconnect began (1 s after the loss)."""
    mark = len(service.lines)
    kill_service_connection()
    service.send(f"K{number:04d} a line")
    lost = service.wait_for("CONNECTION: Lost after record", mark)
    time.sleep(max(0.0, lost + 1.0 + inside - time.monotonic()))
    return service.stop()


def host_pass(count):
    silent = [Silent() for _ in range(count)]
    hosts = ",".join(f"127.0.0.1:{s.port}" for s in silent) + f",127.0.0.1:{db_port}"
    service = Service(hosts, connect_timeout=1)
    service.wait_for("CONNECTION: Connected to db:")
    time.sleep(0.2)
    before = sum(len(s.kept) for s in silent)
    seconds = lose_and_stop(service, count, 1.5)
    reached = sum(len(s.kept) for s in silent) - before
    print(f"SIGTERM during the reconnection pass over {count} silent servers: ended after {seconds:.3f} s "
          f"(status {service.status}; {reached} of them reached by the pass)")


def name_server():
    if os.geteuid() != 0:
        print("the name server part needs root (a resolv.conf of its own through unshare -m)")
        return
    address = f"127.{random.randint(1, 250)}.{random.randint(1, 250)}.{random.randint(2, 250)}"
    names = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    names.bind((address, 53))
    resolv = f"{work}/resolv.conf"
    with open(resolv, "w") as f:
        f.write(f"nameserver {address}\n")
    nsswitch = f"{work}/nsswitch.conf"
    with open(nsswitch, "w") as f:
        f.write("hosts: files dns\n")
    wrapper = ("unshare", "-m", "sh", "-c",
               'mount --bind "$0" /etc/resolv.conf && mount --bind "$1" /etc/nsswitch.conf '
               '&& { [ ! -d /run/nscd ] || mount -t tmpfs none /run/nscd; } && shift && exec "$@"',
               resolv, nsswitch)
    service = Service(f"db.plinth-silent.test,127.0.0.1:{db_port}", connect_timeout=2, wrapper=wrapper)
    connected = service.wait_for("CONNECTION: Connected to db:")
    print(f"first connection past a name server that does not answer: {connected - service.started:.2f} s")
    time.sleep(0.2)
    mark = len(service.lines)
    kill_service_connection()
    service.send("N0001 a line")
    lost = service.wait_for("CONNECTION: Lost after record", mark)
    back = service.wait_for("CONNECTION: Reconnected to:", mark)
    print(f"one attempt to reconnect past it: {back - lost - 1.0:.2f} s (the attempt starts 1 s after the loss)")
    time.sleep(0.2)
    seconds = lose_and_stop(service, 2, 0.5)
    print(f"SIGTERM while the name is looked up: ended after {seconds:.3f} s (status {service.status})")


host_pass(4)
host_pass(15)
name_server()
