#!/usr/bin/env bash
# Installs the Debian packages that one job needs, and nothing more:
#   scripts/install-deps.sh demo    build the program and run the demo against a private server
#   scripts/install-deps.sh test    the above, plus what the test command needs
#   scripts/install-deps.sh all     the above, plus the full check: cluster, package, real systemd,
#                                   sanitizers, fuzzing
#   scripts/install-deps.sh bench   the above test set, plus what the benchmarks of bench/ need
# Several groups may be named. Idempotent: when everything is present it only checks and returns.
set -euo pipefail

demo=(
  build-essential cmake pkg-config ninja-build python3 ccache
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libqt6serialport6
  libgl-dev libxkbcommon-dev
  libmariadb-dev mariadb-server mariadb-client
)
# prometheus brings promtool, which checks the metrics and tests the example alerting rules in the
# test command; the full check also starts the server itself against a serial service. openssl
# makes the certificates of a test that checks a server's name. culmus-fancy: a Hebrew font (Makabi
# YG) much taller than DejaVu Sans Mono above its baseline, which the log window's test names as
# the fallback for Hebrew; it changes no generic family's choice, so the other window tests draw
# as before.
test=("${demo[@]}" libgtest-dev libgmock-dev libbenchmark-dev clang-format prometheus openssl culmus-fancy)
all=("${test[@]}"
  galera-4 rsync iproute2
  clang libclang-rt-14-dev
  debhelper dpkg-dev lintian systemd
  debootstrap systemd-container
)
bench=("${test[@]}"
  xvfb xauth x11-apps x11-utils xdotool imagemagick fonts-dejavu-core
  hyperfine python3-pandas time
)

[ $# -gt 0 ] || set -- all
packages=()
for group in "$@"; do
  case $group in
    demo) packages+=("${demo[@]}") ;;
    test) packages+=("${test[@]}") ;;
    all) packages+=("${all[@]}") ;;
    bench) packages+=("${bench[@]}") ;;
    *) echo "install-deps: unknown group '$group' (demo, test, all, bench)" >&2; exit 2 ;;
  esac
done

missing=()
for p in $(printf '%s\n' "${packages[@]}" | sort -u); do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages (${missing[*]}); run as root to install them" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
# Debian starts and enables the daemons it installs (MariaDB, Prometheus); our scripts run their own
# private servers. A policy that forbids starting services keeps them from starting at all, for the
# length of the install, unless the machine has such a policy already.
policy=/usr/sbin/policy-rc.d
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\n# left by scripts/install-deps.sh while it installs\nexit 101\n' > "$policy"
  chmod 0755 "$policy"
  trap 'rm -f "$policy"' EXIT
fi
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
daemons=(mariadb prometheus)
if command -v systemctl >/dev/null 2>&1; then
  for daemon in "${daemons[@]}"; do systemctl disable --now "$daemon" >/dev/null 2>&1 || true; done
fi
for daemon in "${daemons[@]}"; do service "$daemon" stop >/dev/null 2>&1 || true; done
