#!/usr/bin/env bash
# The package under a real systemd, as an operator meets it on a fresh Debian 12: a minimal
# Debian root (debootstrap) boots with systemd as PID 1 in a container (systemd-nspawn -b, on a
# private network), and the service guide's steps run in it as they are written there, each
# block marked "<!-- stage: NAME -->" in docs/operations.md: the
# package from apt, MariaDB, the serial service over a pseudo-terminal, the nightly report and
# its timer, the failure paths, and purge. Run as root:
#
#   scripts/systemd-stage.sh [DIR]     DIR holds plinth_*.deb (default build-deb/, where
#                                      scripts/check-package.sh leaves it; built when missing)
#
# The root and the packages it downloads are kept in $PLINTH_SYSTEMD_CACHE (default
# /var/cache/plinth-systemd-stage) for the next run; each run boots a throw-away overlay of it.
# A failure names the step that failed, with the container's journal of the unit concerned.
set -Eeuo pipefail
cd "$(dirname "$0")/.."
cache=${PLINTH_SYSTEMD_CACHE:-/var/cache/plinth-systemd-stage}
debs=$(realpath -m "${1:-${PLINTH_PACKAGE_DIR:-build-deb}}")
export DEBIAN_FRONTEND=noninteractive

step_name="start"
step() {
  step_name=$1
  echo "-- $step_name ($SECONDS s)"
}
failed() {
  echo "systemd-stage: FAILED in step \"$step_name\": $*" >&2
  if [ -n "${pid1:-}" ] && [ -n "${failed_unit:-}" ]; then
    echo "systemd-stage: the journal of $failed_unit:" >&2
    inside journalctl --no-pager -n 40 -u "$failed_unit" >&2 || true
  fi
  exit 1
}
trap 'failed "line $LINENO: $BASH_COMMAND"' ERR

[ "$(id -u)" -eq 0 ] || { echo "systemd-stage: run as root" >&2; exit 2; }
for tool in debootstrap systemd-nspawn nsenter; do
  command -v "$tool" >/dev/null || { echo "systemd-stage: $tool is missing (scripts/install-deps.sh all)" >&2; exit 2; }
done

# The guide whose blocks run here.
guide=docs/operations.md
# The code of the fenced block after the line "<!-- stage: NAME -->".
block() {
  awk -v mark="<!-- stage: $1 -->" '
    $0 == mark { found = 1; next }
    found && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$guide"
}
for name in install upgrade downgrade rename database serial-device serial report deliver drop-elsewhere timer retire database-stop database-start purge; do
  [ -n "$(block "$name")" ] || { echo "systemd-stage: $guide has no block \"$name\"" >&2; exit 2; }
done

# ---------------------------------------------------------------------------------------------
step "the package"
deb=$(ls "$debs"/plinth_*.deb 2>/dev/null | head -n 1 || true)
if [ -z "$deb" ]; then
  deb=$(PLINTH_PACKAGE_DIR="$debs" scripts/package.sh)
fi
echo "$deb"

# ---------------------------------------------------------------------------------------------
step "a minimal Debian root (cached in $cache)"
mirror=$(awk '/^URIs:/ && /debian\/?$/ { print $2; exit }' /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
mirror=${mirror:-http://deb.debian.org/debian}
if [ ! -e "$cache/root/.plinth-stage-ready" ]; then
  rm -rf "$cache/root" "$cache/root.new"
  mkdir -p "$cache"
  debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus,netbase,util-linux \
    bookworm "$cache/root.new" "$mirror" >"$cache/debootstrap.log" 2>&1 ||
    failed "debootstrap failed; see $cache/debootstrap.log"
  echo plinth-stage >"$cache/root.new/etc/hostname"
  printf '127.0.0.1\tlocalhost plinth-stage\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' >"$cache/root.new/etc/hosts"
  touch "$cache/root.new/.plinth-stage-ready"
  mv "$cache/root.new" "$cache/root"
fi

# ---------------------------------------------------------------------------------------------
step "the packages the guide installs, downloaded into the cache"
# The container has no network: whatever the guide installs is fetched now, into the cached
# root's archive, where the next run finds it.
cp "$deb" "$cache/root/tmp/"
cp /etc/resolv.conf "$cache/root/etc/resolv.conf"
download() {
  chroot "$cache/root" apt-get install -qq -y --download-only mariadb-server socat "/tmp/$(basename "$deb")" \
    >"$cache/download.log" 2>&1
}
download || { chroot "$cache/root" apt-get update -qq >/dev/null 2>&1 && download; } ||
  failed "the packages could not be downloaded: $(tail -n 5 "$cache/download.log")"
rm -f "$cache/root/tmp/$(basename "$deb")"

step "a throw-away copy of the root"
work=$(mktemp -d /var/tmp/plinth-systemd-stage.XXXXXX)
root=$work/root
mkdir -p "$work/upper" "$work/work" "$root"
mount -t overlay overlay -o "lowerdir=$cache/root,upperdir=$work/upper,workdir=$work/work" "$root"
nspawn_pid=""
pid1=""
cleanup() {
  if [ -n "$pid1" ]; then
    nsenter -t "$pid1" -a systemctl poweroff >/dev/null 2>&1 || true
  fi
  if [ -n "$nspawn_pid" ]; then
    for _ in $(seq 1 100); do kill -0 "$nspawn_pid" 2>/dev/null || break; sleep 0.2; done
    kill -KILL "$nspawn_pid" 2>/dev/null || true
    wait "$nspawn_pid" 2>/dev/null || true
  fi
  umount "$root" 2>/dev/null || umount -l "$root" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# The older build to upgrade from, derived from this one instead of compiled again: the units and
# maintainer scripts of the first release (tests/data/package-1.0.0, every instance the user
# plinth), its version, 1.0.0, which this package's must pass, and a program told apart by its
# bytes (a line after the ELF image, which the loader passes over).
old_version=1.0.0
dpkg --compare-versions "$old_version" lt "$(dpkg-deb -f "$deb" Version)" ||
  failed "the package's version $(dpkg-deb -f "$deb" Version) is not higher than the release $old_version"
old_deb=$work/plinth_${old_version}_$(dpkg-deb -f "$deb" Architecture).deb
dpkg-deb -R "$deb" "$work/old"
# The first release had no preinst.
rm -f "$work/old/DEBIAN/preinst"
sed -i "s/^Version: .*/Version: $old_version/" "$work/old/DEBIAN/control"
units=$(dirname "$(find "$work/old" -name 'plinth@.service')")
cp tests/data/package-1.0.0/plinth@.service tests/data/package-1.0.0/plinth-report@.service "$units/"
rm "$units/plinth-user@.service" "$units/plinth-report-expected@.service"
rm -r "$work/old/usr/libexec/plinth"
sed -i '/plinth-report-expected/d' "$units/plinth-report@.timer"
for script in postinst prerm postrm; do
  install -m 0755 "tests/data/package-1.0.0/$script" "$work/old/DEBIAN/$script"
done
printf 'plinth-stage: the older build\n' >>"$work/old/usr/bin/plinth"
(cd "$work/old" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | xargs -0 md5sum) >"$work/old/DEBIAN/md5sums"
dpkg-deb --root-owner-group -b "$work/old" "$old_deb" >/dev/null
rm -r "$work/old"
cp "$old_deb" "$root/root/"
# The operator answers yes to apt.
echo 'APT::Get::Assume-Yes "true";' >"$root/etc/apt/apt.conf.d/90plinth-stage"

# ---------------------------------------------------------------------------------------------
step "boot"
mkdir -p /run/systemd/nspawn
mountpoint -q /run/systemd/nspawn || mount -t tmpfs tmpfs /run/systemd/nspawn
systemd-nspawn --quiet --register=no --keep-unit --private-network --console=passive -b -D "$root" \
  >"$work/console.log" 2>&1 &
nspawn_pid=$!
for _ in $(seq 1 150); do
  pid1=$(pgrep -P "$nspawn_pid" -x systemd || true)
  [ -n "$pid1" ] && break
  sleep 0.2
done
[ -n "$pid1" ] || failed "systemd did not start in the container: $(tail -n 5 "$work/console.log")"
inside() { nsenter -t "$pid1" -a env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }
# Until its manager's socket is there, systemctl cannot ask it.
for _ in $(seq 1 300); do
  state=$(inside systemctl is-system-running --wait 2>/dev/null || true)
  case $state in
    running | degraded) break ;;
  esac
  sleep 0.2
done
case $state in
  running | degraded) ;;
  *) failed "the container's systemd is \"$state\": $(tail -n 5 "$work/console.log")" ;;
esac

# Runs a block of the guide in the container, as root in /root, with the second argument (a
# password the block reads) as its standard input.
run_block() {
  local name=$1 input=${2:-}
  block "$name" >"$root/root/block-$name.sh"
  inside bash -c "cd /root && DEBIAN_FRONTEND=noninteractive bash -euo pipefail /root/block-$name.sh" \
    <<<"$input" >"$work/block-$name.log" 2>&1 ||
    failed "the guide's block \"$name\" failed: $(tail -n 15 "$work/block-$name.log")"
}
# Waits up to $1 seconds for the shell condition $2 to hold, looking again every 0.2 s.
wait_until() {
  local seconds=$1 condition=$2
  for _ in $(seq 1 $((seconds * 5))); do
    eval "$condition" >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  return 1
}
# A unit's property; a query's answer (empty while the server is away).
prop() { inside systemctl show -P "$2" "$1" || true; }
sql() { inside mariadb -N -B -e "$1" 2>/dev/null || true; }
password="pw-$RANDOM-$RANDOM"

# ---------------------------------------------------------------------------------------------
step "install the package (the older build) with apt"
before=$(inside dpkg-query -W -f='${Package}\n' | wc -l)
run_block install
after=$(inside dpkg-query -W -f='${Package}\n' | wc -l)
echo "the package brought $((after - before)) packages;$(grep -o ', [0-9.,]* [kMG]B of additional disk space' "$work/block-install.log" | sed 's/^,//')"
gui=$(inside dpkg-query -W -f='${Package}\n' | grep -E '^(libqt6gui6|libqt6widgets6|libgtk-3-0|libgtk2.0-0|libatk-bridge2.0-0|librsvg2-2|libx11-6|libwayland-client0)$' || true)
[ -z "$gui" ] || failed "the server package brought a window toolkit: $gui"
out=$(inside env QT_QPA_PLATFORM=offscreen plinth 2>&1) && failed "a window without plinth-desktop did not fail"
case $out in
  *"apt-get install plinth-desktop"*) ;;
  *) failed "a window without plinth-desktop said: $out" ;;
esac

# ---------------------------------------------------------------------------------------------
step "the database"
run_block database "$password"
[ "$(sql "SELECT COUNT(*) FROM plinth_demo.stock")" = 2 ] || failed "the example's table is not there"

# ---------------------------------------------------------------------------------------------
step "the serial service over a pseudo-terminal"
failed_unit=plinth@scale.service
run_block serial-device
run_block serial "$password"
# Active means READY=1 came: the port is open and the database selected.
wait_until 30 '[ "$(prop plinth@scale ActiveState)" = active ]' || failed "plinth@scale is $(prop plinth@scale ActiveState)"
status=$(prop plinth@scale StatusText)
case $status in
  "serving COM1 (/run/plinth-dev)"*) ;;
  *) failed "its status is \"$status\"" ;;
esac
feed() { inside bash -c "printf '%s\r\n' '$1' >/run/plinth-feed"; }
qty() { sql "SELECT qty FROM plinth_demo.stock WHERE item_no = '$1'"; }
feed "C3001   42"
wait_until 20 '[ "$(qty C3001)" = 42 ]' || failed "the line did not reach the table"
wait_until 10 '[ "$(prop plinth@scale StatusText)" != "$status" ]' ||
  failed "the status did not count the record"
echo "status: $(prop plinth@scale StatusText)"
# The statements go to the run's log file; the journal gets the summary (the first upload's at
# once), not the lines and statements.
journal=$(inside journalctl -u plinth@scale -o cat --no-pager)
inside sh -c 'cat /var/lib/plinth/scale/plinth-*.log' | grep -q "INSERTING: INSERT INTO stock" ||
  failed "the INSERT is not in the service's log file"
summaries=$(grep -c '^SUMMARY:' <<<"$journal" || true)
[ "$summaries" -ge 1 ] || failed "no summary in the journal"
! grep -q '^COM ATTN:\|^INSERTING:' <<<"$journal" || failed "the statements are in the journal: $journal"

# ---------------------------------------------------------------------------------------------
step "an instance whose name cannot be a user name stops the upgrade"
failed_unit=plinth-report@night.v2.timer
# The first release took any name; plinth-night.v2 is no user name. The upgrade is refused before
# it changes anything, naming the instance and how to rename it, and everything runs on.
inside sh -c 'cp /etc/plinth/night.ini /etc/plinth/night.v2.ini 2>/dev/null ||
    sed -e "s|^TXTFILE=.*|TXTFILE=stock.txt\nDONEDIR=done|" /usr/share/doc/plinth/examples/stock.ini >/etc/plinth/night.v2.ini
  install -m 0600 /etc/plinth/scale.cnf /etc/plinth/night.v2.cnf
  install -d -o plinth -g plinth -m 0750 /var/lib/plinth/night.v2'
inside systemctl enable --now plinth-report@night.v2.timer 2>/dev/null
scale_pid=$(prop plinth@scale MainPID)
rm "$root/root/$(basename "$old_deb")"
cp "$deb" "$root/root/"
block upgrade >"$root/root/block-upgrade.sh"
inside bash -c "cd /root && bash -euo pipefail /root/block-upgrade.sh" >"$work/refused.log" 2>&1 &&
  failed "the upgrade with plinth-report@night.v2.timer enabled went through"
# apt gives dpkg a terminal of its own: its lines end in CR LF.
sed -i 's/\r$//' "$work/refused.log"
grep -q '^ *night\.v2$' "$work/refused.log" && grep -q 'old=night\.v2 new=night_v2' "$work/refused.log" ||
  failed "the refused upgrade did not name the instance and its remedy: $(tail -n 20 "$work/refused.log")"
echo "the refused upgrade said: $(grep -m 1 '^plinth: ' "$work/refused.log")"
[ "$(inside dpkg-query -W -f='${Status} ${Version}' plinth)" = "install ok installed $old_version" ] ||
  failed "after the refused upgrade the package is $(inside dpkg-query -W -f='${Status} ${Version}' plinth)"
[ "$(prop plinth@scale MainPID)" = "$scale_pid" ] || failed "the refused upgrade restarted plinth@scale"
inside grep -q 'plinth-stage: the older build' /usr/bin/plinth || failed "the refused upgrade replaced the program"
[ "$(prop plinth-report@night.v2.timer ActiveState)" = active ] || failed "the refused upgrade stopped the timer of night.v2"
# The remedy, as the guide gives it; the next upgrade goes through.
run_block rename
inside test -e /etc/plinth/night_v2.ini -a -e /etc/plinth/night_v2.cnf -a -d /var/lib/plinth/night_v2 ||
  failed "the rename left: $(inside ls /etc/plinth /var/lib/plinth | tr '\n' ' ')"
[ "$(prop plinth-report@night_v2.timer ActiveState)" = active ] || failed "the renamed timer is $(prop plinth-report@night_v2.timer ActiveState)"
[ "$(prop plinth-report@night.v2.timer UnitFileState)" != enabled ] || failed "the old name's timer is still enabled"
rm "$root/root/$(basename "$deb")"
cp "$old_deb" "$root/root/"

# ---------------------------------------------------------------------------------------------
step "the older build's nightly report and its timer"
failed_unit=plinth-report@night.service
# As the first package's guide had it: the directory the user plinth's, a report put in by root.
inside sh -c 'sed -e "s|^TXTFILE=.*|TXTFILE=stock.txt\nDONEDIR=done|" /usr/share/doc/plinth/examples/stock.ini >/etc/plinth/night.ini
  install -m 0600 /etc/plinth/scale.cnf /etc/plinth/night.cnf
  install -d -o plinth -g plinth -m 0750 /var/lib/plinth/night
  install -o plinth -m 0644 /usr/share/doc/plinth/examples/stock.txt /var/lib/plinth/night/stock.txt'
inside systemctl start plinth-report@night || failed "the older build's report run failed"
[ "$(inside stat -c %U /var/lib/plinth/night/done)" = plinth ] || failed "the older build ran as $(inside stat -c %U /var/lib/plinth/night/done)"
inside install -o plinth -m 0644 /usr/share/doc/plinth/examples/stock.txt /var/lib/plinth/night/stock.txt
night_started=$(prop plinth-report@night.service ExecMainStartTimestampMonotonic)
# The timer's time is 90 s ahead: after the upgrade (half a minute on a loaded machine), which
# restarts the timer.
fire=$(inside date -d '+90 sec' +%s)
inside mkdir -p /etc/systemd/system/plinth-report@night.timer.d
printf '[Timer]\nOnCalendar=\nOnCalendar=*-*-* %s\nAccuracySec=1s\n' "$(date -d "@$fire" +%H:%M:%S)" \
  >"$root/etc/systemd/system/plinth-report@night.timer.d/stage.conf"
inside systemctl daemon-reload
inside systemctl enable --now plinth-report@night.timer 2>/dev/null
timer_since=$(prop plinth-report@night.timer ActiveEnterTimestampMonotonic)

# ---------------------------------------------------------------------------------------------
step "upgrade to this build"
failed_unit=plinth@scale.service
scale_pid=$(prop plinth@scale MainPID)
inside grep -q 'plinth-stage: the older build' "/proc/$scale_pid/exe" || failed "plinth@scale does not run the older build"
rm "$root/root/$(basename "$old_deb")"
cp "$deb" "$root/root/"
run_block upgrade
[ "$(inside dpkg-query -W -f='${Version}' plinth)" = "$(dpkg-deb -f "$deb" Version)" ] || failed "the package was not upgraded"
[ "$(inside date +%s)" -lt "$fire" ] || failed "the upgrade ended after the timer's time: raise the 90 s"
# The running serial service was restarted, on the new program, as its own user.
wait_until 30 '[ "$(prop plinth@scale ActiveState)" = active ]' || failed "after the upgrade plinth@scale is $(prop plinth@scale ActiveState)"
main=$(prop plinth@scale MainPID)
[ "$main" != "$scale_pid" ] || failed "plinth@scale was not restarted"
[ "$(inside readlink "/proc/$main/exe")" = /usr/bin/plinth ] || failed "plinth@scale runs $(inside readlink "/proc/$main/exe")"
inside cmp -s "/proc/$main/exe" /usr/bin/plinth || failed "plinth@scale does not run the installed program"
inside grep -q 'plinth-stage: the older build' /usr/bin/plinth && failed "the installed program is the older build"
[ "$(inside stat -c %U "/proc/$main")" = plinth-scale ] || failed "plinth@scale runs as $(inside stat -c %U "/proc/$main")"
for unit in plinth@scale.service plinth-report@night.service plinth-report@night.timer; do
  [ "$(prop "$unit" NeedDaemonReload)" = no ] || failed "$unit waits for a daemon-reload"
done
# The restarted service's files are its own user's; the report's drop directory takes
# deliveries at once, and its files go to its user at its next run.
wrong=$(inside find /var/lib/plinth/scale ! -user plinth-scale -printf '%u %p\n')
[ -z "$wrong" ] || failed "not handed to plinth-scale: $wrong"
[ "$(inside stat -c '%G %a' /var/lib/plinth/night)" = "plinth 2770" ] ||
  failed "/var/lib/plinth/night is $(inside stat -c '%U:%G %a' /var/lib/plinth/night)"
inside getent passwd plinth-night >/dev/null || failed "the upgrade did not make the user plinth-night"
# The instance renamed before the upgrade has its user, and its timer runs.
inside getent passwd plinth-night_v2 >/dev/null || failed "the upgrade did not make the user plinth-night_v2"
[ "$(prop plinth-report@night_v2.timer ActiveState)" = active ] ||
  failed "after the upgrade plinth-report@night_v2.timer is $(prop plinth-report@night_v2.timer ActiveState)"
# The timer was restarted; the report run was not started by the upgrade, but by the timer.
failed_unit=plinth-report@night.service
[ "$(prop plinth-report@night.timer ActiveEnterTimestampMonotonic)" != "$timer_since" ] || failed "the timer was not restarted"
[ "$(prop plinth-report@night.service ExecMainStartTimestampMonotonic)" = "$night_started" ] ||
  failed "the upgrade started the report run"
# The restarted timer brought the unit that tells the monitoring the report is expected.
wait_until 20 '[ "$(prop plinth-report-expected@night.service ActiveState)" = active ]' ||
  failed "after the upgrade plinth-report-expected@night is $(prop plinth-report-expected@night.service ActiveState)"
wait_until 120 '[ "$(prop plinth-report@night.service ExecMainStartTimestampMonotonic)" != "$night_started" ] &&
  [ "$(prop plinth-report@night.service ActiveState)" = inactive ]' || failed "the timer did not fire after the upgrade"
[ "$(prop plinth-report@night.service Result)" = success ] || failed "the timer's run ended with $(prop plinth-report@night.service ExecMainStatus)"
[ "$(inside sh -c 'ls /var/lib/plinth/night/done | wc -l')" = 2 ] || failed "the timer's run did not move the report"
wrong=$(inside find /var/lib/plinth/night ! -user plinth-night -printf '%u %p\n')
[ -z "$wrong" ] || failed "after the timer's run not plinth-night's: $wrong"
[ "$(inside stat -c '%U:%G %a' /var/lib/plinth/night)" = "plinth-night:plinth 2770" ] ||
  failed "after the timer's run /var/lib/plinth/night is $(inside stat -c '%U:%G %a' /var/lib/plinth/night)"
inside systemctl disable --now plinth-report@night.timer 2>/dev/null

# ---------------------------------------------------------------------------------------------
step "downgrade to the older build, and upgrade again"
failed_unit=plinth@scale.service
textfiles=/var/lib/prometheus/node-exporter
# The renamed report's metrics file named while its timer runs: the file that says it is
# expected comes at once. Its metrics file as its run would have left it, plinth-night_v2's.
inside sh -c "mkdir -p $textfiles && chown root:plinth $textfiles && chmod 1775 $textfiles
  echo PLINTH_METRICS_FILE=$textfiles/plinth-night_v2.prom >/etc/plinth/night_v2.env
  install -o plinth-night_v2 -m 0644 /dev/null $textfiles/plinth-night_v2.prom"
# Its drop directory elsewhere, with done/ as a run of the new package made it.
inside sh -c 'sed -i "s|^TXTFILE=.*|TXTFILE=/srv/reports/night_v2/stock.txt|" /etc/plinth/night_v2.ini
  install -d -g plinth -m 2770 /srv/reports/night_v2 && install -d -o plinth-night_v2 -g plinth -m 2700 /srv/reports/night_v2/done'
wait_until 20 "inside test -e $textfiles/plinth-night_v2.expected.prom" ||
  failed "naming the metrics file while the timer runs did not write plinth-night_v2.expected.prom"
rm "$root/root/$(basename "$deb")"
cp "$old_deb" "$root/root/"
run_block downgrade
[ "$(inside dpkg-query -W -f='${Version}' plinth)" = "$old_version" ] || failed "the package was not downgraded"
wait_until 30 '[ "$(prop plinth@scale ActiveState)" = active ]' || failed "after the downgrade plinth@scale is $(prop plinth@scale ActiveState)"
main=$(prop plinth@scale MainPID)
inside grep -q 'plinth-stage: the older build' "/proc/$main/exe" || failed "after the downgrade plinth@scale runs the newer program"
[ "$(inside stat -c %U "/proc/$main")" = plinth ] || failed "after the downgrade plinth@scale runs as $(inside stat -c %U "/proc/$main")"
for unit in plinth@scale.service plinth-report@night_v2.timer; do
  [ "$(prop "$unit" NeedDaemonReload)" = no ] || failed "after the downgrade $unit waits for a daemon-reload"
done
[ "$(prop plinth-report@night_v2.timer ActiveState)" = active ] || failed "after the downgrade the timer of night_v2 is $(prop plinth-report@night_v2.timer ActiveState)"
ghosts=$({ inside systemctl list-units --no-legend --plain --all 'plinth-user@*' 'plinth-report-expected*' || true; } |
  awk '$3 != "inactive" { print $1 "(" $2 "/" $3 ")" }' | tr '\n' ' ')
[ -z "$ghosts" ] || failed "after the downgrade units of the newer package are left: $ghosts"
[ "$(inside stat -c %U $textfiles/plinth-night_v2.prom)" = plinth ] ||
  failed "after the downgrade the metrics file is $(inside stat -c %U $textfiles/plinth-night_v2.prom)'s"
inside test ! -e $textfiles/plinth-night_v2.expected.prom || failed "the downgrade left plinth-night_v2.expected.prom"
[ "$(inside stat -c %U /srv/reports/night_v2/done)" = plinth ] ||
  failed "after the downgrade /srv/reports/night_v2/done is $(inside stat -c %U /srv/reports/night_v2/done)'s"
feed "C3010   10"
wait_until 20 '[ "$(qty C3010)" = 10 ]' || failed "after the downgrade a line did not reach the table"
rm "$root/root/$(basename "$old_deb")"
cp "$deb" "$root/root/"
run_block upgrade
wait_until 30 '[ "$(prop plinth@scale ActiveState)" = active ]' || failed "after the upgrade again plinth@scale is $(prop plinth@scale ActiveState)"
main=$(prop plinth@scale MainPID)
inside cmp -s "/proc/$main/exe" /usr/bin/plinth && ! inside grep -q 'plinth-stage: the older build' /usr/bin/plinth ||
  failed "after the upgrade again plinth@scale does not run the new program"
[ "$(inside stat -c %U "/proc/$main")" = plinth-scale ] || failed "after the upgrade again plinth@scale runs as $(inside stat -c %U "/proc/$main")"
[ "$(inside stat -c %U $textfiles/plinth-night_v2.prom)" = plinth-night_v2 ] ||
  failed "after the upgrade again the metrics file is $(inside stat -c %U $textfiles/plinth-night_v2.prom)'s"
wait_until 20 "inside test -e $textfiles/plinth-night_v2.expected.prom" || failed "after the upgrade again night_v2 is not expected"
feed "C3011   11"
wait_until 20 '[ "$(qty C3011)" = 11 ]' || failed "after the upgrade again a line did not reach the table"

# ---------------------------------------------------------------------------------------------
step "the serial service's sandbox"
main=$(prop plinth@scale MainPID)
inside mkdir -p /var/lib/plinth/other
seen=$(inside nsenter -t "$main" -m ls -A /var/lib/plinth | tr '\n' ' ')
[ "$seen" = "scale " ] || failed "the service sees /var/lib/plinth as: $seen"
as_service() { inside nsenter -t "$1" -m setpriv --reuid="$(inside stat -c %u "/proc/$1")" --regid=plinth --clear-groups "${@:2}"; }
as_service "$main" touch /dev/shm/plinth-x 2>/dev/null && failed "the service can write into /dev/shm"
as_service "$main" touch /var/lib/plinth/scale/plinth-x || failed "the service cannot write its state directory"
inside rm -f /var/lib/plinth/scale/plinth-x
inside rmdir /var/lib/plinth/other
echo "systemd-analyze security: $(inside systemd-analyze security plinth@scale.service --no-pager | tail -n 1)"

# ---------------------------------------------------------------------------------------------
step "instances kept apart"
# A second serial service on a pseudo-terminal of its own; each one tries what is the other's and,
# so that a refusal means the other is out of reach, the same of its own.
failed_unit=plinth@other.service
inside systemd-run --unit=plinth-dev2 socat pty,raw,echo=0,link=/run/plinth-dev2,group=dialout,perm=0660 \
  pty,raw,echo=0,link=/run/plinth-feed2 >/dev/null 2>&1
wait_until 10 'inside test -e /run/plinth-dev2' || failed "the second pseudo-terminal did not come"
inside sh -c 'cp /etc/plinth/scale.ini /etc/plinth/other.ini; install -m 0600 /etc/plinth/scale.cnf /etc/plinth/other.cnf
  echo PLINTH_COM1=/run/plinth-dev2 >/etc/plinth/other.env'
inside systemctl start plinth@other
wait_until 30 '[ "$(prop plinth@other ActiveState)" = active ]' || failed "plinth@other is $(prop plinth@other ActiveState)"
declare -A pid_of=([scale]=$(prop plinth@scale MainPID) [other]=$(prop plinth@other MainPID))
for self in scale other; do
  [ "$(inside stat -c %U "/proc/${pid_of[$self]}")" = "plinth-$self" ] || failed "plinth@$self runs as $(inside stat -c %U "/proc/${pid_of[$self]}")"
  for whose in scale other; do
    pid=${pid_of[$whose]}
    for what in "memory:exec 3</proc/$pid/mem" "environment:cat /proc/$pid/environ" \
      "credentials:cat /run/credentials/plinth@$whose.service/my.cnf" "state directory:ls /var/lib/plinth/$whose"; do
      if as_service "${pid_of[$self]}" bash -c "${what#*:}" >/dev/null 2>&1; then
        [ "$self" = "$whose" ] || failed "plinth@$self can read the $(cut -d: -f1 <<<"$what") of plinth@$whose"
      else
        [ "$self" != "$whose" ] || failed "plinth@$self cannot read its own $(cut -d: -f1 <<<"$what") (the test is wrong)"
      fi
    done
  done
done
inside systemctl stop plinth@other plinth-dev2

# ---------------------------------------------------------------------------------------------
step "the database goes away and comes back"
run_block database-stop
feed "C3002   7"
feed "C3003   8"
wait_until 30 'inside journalctl -u plinth@scale -p warning -o cat --no-pager | grep -q "^CONNECTION: Lost"' ||
  failed "the service did not warn of the lost server"
run_block database-start
wait_until 90 '[ "$(qty C3003)" = 8 ]' || failed "the lines sent while the server was away did not arrive"
[ "$(qty C3002)" = 7 ] || failed "a line sent while the server was away was lost"
inside journalctl -u plinth@scale -p notice -o cat --no-pager | grep -q "^CONNECTION: Reconnected" ||
  failed "the reconnection is no notice in the journal"
[ "$(prop plinth@scale NRestarts)" = 0 ] || failed "the service restarted"

# ---------------------------------------------------------------------------------------------
step "stop"
started=$(date +%s%N)
inside systemctl stop plinth@scale
stop_ms=$((($(date +%s%N) - started) / 1000000))
[ "$(prop plinth@scale Result)" = success ] || failed "the stop ended with $(prop plinth@scale Result)"
echo "stopped in $stop_ms ms"

# ---------------------------------------------------------------------------------------------
step "the watchdog restarts a hung service"
inside mkdir -p /etc/systemd/system/plinth@scale.service.d
printf '[Service]\nWatchdogSec=3\nRestartSec=1\n' >"$root/etc/systemd/system/plinth@scale.service.d/stage.conf"
inside systemctl daemon-reload
inside systemctl start plinth@scale
main=$(prop plinth@scale MainPID)
inside kill -STOP "$main"
wait_until 30 '[ "$(prop plinth@scale NRestarts)" = 1 ]' ||
  failed "the watchdog did not restart the service"
wait_until 30 '[ "$(prop plinth@scale ActiveState)" = active ]' || failed "after the restart it is $(prop plinth@scale ActiveState)"
[ "$(prop plinth@scale MainPID)" != "$main" ] || failed "the same process runs on"
feed "C3004   9"
wait_until 20 '[ "$(qty C3004)" = 9 ]' || failed "after the restart a line did not reach the table (the pseudo-terminal still busy?)"
inside rm -r /etc/systemd/system/plinth@scale.service.d
inside systemctl daemon-reload

# ---------------------------------------------------------------------------------------------
step "configurations that cannot be used fail once, without restarts"
failed_unit=""
expect_failed_once() {
  local unit=$1 why=$2
  inside systemctl start "$unit" >/dev/null 2>&1 && failed "$unit started ($why)"
  local active restarts
  active=$(prop "$unit" ActiveState)
  restarts=$(prop "$unit" NRestarts)
  [ "$active" = failed ] || failed "$unit ($why) is $active/$(prop "$unit" SubState), not failed"
  [ "$restarts" = 0 ] || failed "$unit ($why) was restarted $restarts times"
}
inside install -m 0600 /etc/plinth/scale.cnf /etc/plinth/nothere.cnf
expect_failed_once plinth@nothere.service "no INI file"
[ "$(prop plinth@nothere ExecMainStatus)" = 2 ] || failed "a missing INI file ended with $(prop plinth@nothere ExecMainStatus)"
inside journalctl -u plinth@nothere -o cat --no-pager | grep -q 'the file does not exist' ||
  failed "a missing INI file is not named in the journal"
inside sh -c 'head -c 300 /usr/bin/plinth > /etc/plinth/garbage.ini; install -m 0600 /etc/plinth/scale.cnf /etc/plinth/garbage.cnf'
expect_failed_once plinth@garbage.service "garbage in the INI file"
inside sh -c 'install -m 0644 /usr/share/doc/plinth/examples/stock.ini /etc/plinth/noport.ini; install -m 0600 /etc/plinth/scale.cnf /etc/plinth/noport.cnf'
expect_failed_once plinth@noport.service "no serial port"
[ "$(prop plinth@noport ExecMainStatus)" = 2 ] || failed "no serial port ended with $(prop plinth@noport ExecMainStatus)"
inside install -m 0644 /etc/plinth/scale.ini /etc/plinth/nocnf.ini
said=$(inside systemctl start plinth@nocnf 2>&1) && failed "plinth@nocnf started without its password file"
grep -q 'Assertion failed on job for plinth@nocnf.service' <<<"$said" ||
  failed "a missing password file made systemctl start say: $said"
[ "$(prop plinth@nocnf NRestarts)" = 0 ] || failed "a missing password file restarted"
case $(prop plinth@nocnf ActiveState) in
  activating | active | reloading) failed "a missing password file left plinth@nocnf $(prop plinth@nocnf ActiveState)" ;;
esac
inside journalctl -o cat --no-pager -u plinth@nocnf | grep -q '^Assertion failed for plinth@nocnf.service' ||
  failed "the journal does not say that the start failed its assertion"

# ---------------------------------------------------------------------------------------------
step "the report unit"
failed_unit=plinth-report@stock.service
run_block report "$password"
[ "$(prop plinth-report@stock Result)" = success ] || failed "the report run ended with $(prop plinth-report@stock ExecMainStatus)"
[ "$(qty A1003)" = 8 ] || failed "the report's records are not in the table"
moved=$(inside sh -c 'ls /var/lib/plinth/stock/done/' || true)
case $moved in
  stock-*.txt) ;;
  *) failed "the report was not moved into DONEDIR: \"$moved\"" ;;
esac
inside test ! -e /var/lib/plinth/stock/stock.txt || failed "the report is still in place"
inside systemctl start plinth-report@stock >/dev/null 2>&1 && failed "a run without its report succeeded"
[ "$(prop plinth-report@stock ExecMainStatus)" = 2 ] || failed "a missing report ended with $(prop plinth-report@stock ExecMainStatus)"
[ "$(prop plinth-report@stock NRestarts)" = 0 ] || failed "the report unit restarted"
echo "systemd-analyze security: $(inside systemd-analyze security plinth-report@stock.service --no-pager | tail -n 1)"
[ "$(inside stat -c '%U:%G %a' /var/lib/plinth/stock)" = "plinth-stock:plinth 2770" ] ||
  failed "the drop directory is $(inside stat -c '%U:%G %a' /var/lib/plinth/stock)"

step "a report delivered by a member of the group plinth"
run_block deliver
[ "$(prop plinth-report@stock Result)" = success ] || failed "the delivered report's run ended with $(prop plinth-report@stock ExecMainStatus)"
[ "$(inside sh -c 'ls /var/lib/plinth/stock/done | wc -l')" = 2 ] || failed "the delivered report was not moved into DONEDIR"
inside test ! -e /var/lib/plinth/stock/stock.txt || failed "the delivered report is still in place"

step "loaded reports kept 90 days"
# The package's tmpfiles.d line, as the daily clean runs it: a loaded report last read and written
# 100 days ago goes, those of today and of 80 days ago stay, and so does the directory.
inside sh -c 'cd /var/lib/plinth/stock/done && touch -a -m -d "100 days ago" "$(ls | head -n 1)"
  cp -p "$(ls | head -n 1)" stock-aged.txt && touch -a -m -d "80 days ago" stock-aged.txt'
kept=$(inside sh -c 'ls /var/lib/plinth/stock/done | sed -n 2,3p' | tr '\n' ' ')
inside systemd-tmpfiles --clean
now_in_done=$(inside sh -c 'ls /var/lib/plinth/stock/done' | tr '\n' ' ')
[ "$now_in_done" = "$kept" ] || failed "after the clean done/ holds \"$now_in_done\", not \"$kept\""
inside rm /var/lib/plinth/stock/done/stock-aged.txt

step "a drop directory elsewhere"
run_block drop-elsewhere
# Without its ReadWritePaths= the run could not move the report: refused before it writes.
inside rm /etc/systemd/system/plinth-report@stock.service.d/drop.conf
inside systemctl daemon-reload
inside sh -c "sed 's/^A1001/D4001/' /usr/share/doc/plinth/examples/stock.txt >/srv/reports/stock/stock.txt"
inside systemctl start plinth-report@stock >/dev/null 2>&1 && failed "a run whose report could not be moved succeeded"
[ "$(prop plinth-report@stock ExecMainStatus)" = 2 ] || failed "a read-only drop directory ended with $(prop plinth-report@stock ExecMainStatus)"
inside journalctl -u plinth-report@stock -o cat --no-pager -n 5 | grep -q 'DONEDIR=done: .*Read-only file system' ||
  failed "the journal does not name DONEDIR: $(inside journalctl -u plinth-report@stock -o cat --no-pager -n 5)"
[ -z "$(qty D4001)" ] || failed "the refused run wrote records"
inside test -e /srv/reports/stock/stock.txt || failed "the refused run moved the report"
run_block drop-elsewhere
inside systemctl start plinth-report@stock || failed "the run from the drop directory elsewhere failed"
[ "$(qty D4001)" = 120 ] || failed "the report of the drop directory elsewhere is not in the table"
case $(inside sh -c 'ls /srv/reports/stock/done/') in
  stock-*.txt) ;;
  *) failed "the report was not moved into /srv/reports/stock/done" ;;
esac

step "a drop directory elsewhere whose done/ another user made"
# As the shared user plinth of the first release left it, or the user of the instance's name
# before a rename: mode 2700, its owner's alone. The run hands it to its own user first, as
# systemd does the state directory, and loads and moves the report.
inside sh -c 'chown plinth /srv/reports/stock/done && chmod 2700 /srv/reports/stock/done'
inside sh -c "sed 's/^A1001/E5001/' /usr/share/doc/plinth/examples/stock.txt >/srv/reports/stock/stock.txt"
inside systemctl start plinth-report@stock || failed "the run with done/ of plinth's failed"
[ "$(qty E5001)" = 120 ] || failed "the report delivered after the handover is not in the table"
[ "$(inside stat -c '%U %a' /srv/reports/stock/done)" = "plinth-stock 2700" ] ||
  failed "done/ is $(inside stat -c '%U %a' /srv/reports/stock/done) after the run"
inside test ! -e /srv/reports/stock/stock.txt || failed "the report was not moved into done/ of plinth-stock's"
inside journalctl -u plinth-report@stock -o cat --no-pager | grep -q 'done handed from plinth to plinth-stock' ||
  failed "the journal does not say that done/ was handed over"

step "a report of 20,000 records: its summary in the journal"
# Every record would once have written its statements into the journal, whose rate limit then
# dropped the end of the run, summary included.
awk 'BEGIN { for (i = 1; i <= 20000; i++) printf "Z%05d %-20s %5d 12/12/26\r\n", i, "ITEM " i, i % 1000 }' \
  >"$root/root/big.txt"
# Delivered where the configuration now reads it: the drop directory elsewhere.
inside install -g plinth -m 0640 /root/big.txt /srv/reports/stock/stock.txt
cursor=$(inside journalctl -u plinth-report@stock -n 0 --show-cursor --no-pager | sed -n 's/^-- cursor: //p')
inside systemctl start plinth-report@stock
[ "$(prop plinth-report@stock Result)" = success ] || failed "the large run ended with $(prop plinth-report@stock ExecMainStatus)"
[ "$(sql "SELECT COUNT(*) FROM plinth_demo.stock WHERE item_no LIKE 'Z%'")" = 20000 ] ||
  failed "the large report's records are not all in the table"
big=$(inside journalctl -u plinth-report@stock --after-cursor="$cursor" -o cat --no-pager)
grep -q '^SUMMARY: 20000 records: 20000 written (0 updated, 20000 inserted), 0 not written, ' <<<"$big" ||
  failed "the large run's summary is not in the journal: $(tail -n 5 <<<"$big")"
entries=$(wc -l <<<"$big")
[ "$entries" -lt 60 ] || failed "the large run wrote $entries journal entries"
echo "the large run: $entries journal entries"

step "the timer"
failed_unit=plinth-report@stock.timer
run_block timer
[ "$(prop plinth-report@stock.timer ActiveState)" = active ] || failed "the timer is $(prop plinth-report@stock.timer ActiveState)"
calendars=$(prop plinth-report@stock.timer TimersCalendar)
[ "$(grep -o 'OnCalendar=' <<<"$calendars" | wc -l)" = 1 ] || failed "the timer has these calendars: $calendars"
next=$(prop plinth-report@stock.timer NextElapseUSecRealtime)
case $next in
  *" 05:15:00"*) echo "next elapse: $next" ;;
  *) failed "the timer's next elapse is \"$next\", not at 05:15" ;;
esac

step "the default time exists every night"
# The package's time, under zones whose clock changes at 02:00 (Europe, the US, Israel), at
# 03:00/04:00 (Finland) and in the southern spring and autumn (Sydney): 400 elapses in a row are
# 400 nights in a row, each at that time, and the window holds both changes of the year. The same
# check finds the night that 02:30 skips in Berlin, so that a pass means something.
default=$(inside sed -n 's/^OnCalendar=//p' /lib/systemd/system/plinth-report@.timer)
default_time=$(awk '{ print $NF }' <<<"$default")
every_night() {
  inside env TZ="$1" systemd-analyze calendar --iterations=400 "$2" | awk -v time="$3" -v iterations=400 '
    function days(y, m, d) { if (m <= 2) { y--; m += 12 } return 365 * y + int(y / 4) - int(y / 100) + int(y / 400) + int((153 * (m - 3) + 2) / 5) + d }
    /^ *(Next elapse|Iter\. #[0-9]+):/ {
      split($(NF - 2), ymd, "-"); n++
      day = days(ymd[1] + 0, ymd[2] + 0, ymd[3] + 0)
      if (n > 1 && day != last + 1) { printf "%s follows %s; ", $(NF - 2), lastdate; bad = 1 }
      if ($(NF - 1) != time) { printf "%s at %s; ", $(NF - 2), $(NF - 1); bad = 1 }
      if (n > 1 && $NF != zone) changes++
      last = day; lastdate = $(NF - 2); zone = $NF
    }
    END {
      if (n != iterations) { printf "%d elapses, not %d; ", n, iterations; bad = 1 }
      if (changes < 2) { printf "the clock changed %d times in %d elapses; ", changes, n; bad = 1 }
      exit bad
    }'
}
for zone in Europe/Berlin America/New_York Asia/Jerusalem Europe/Helsinki Australia/Sydney; do
  said=$(every_night "$zone" "$default" "$default_time") || failed "OnCalendar=$default under TZ=$zone: $said"
done
said=$(every_night Europe/Berlin '*-*-* 02:30:00' 02:30:00) && failed "the check found no skipped night for 02:30 in Berlin"
case $said in
  *"-03-"*" follows "*) ;;
  *) failed "the check of 02:30 in Berlin said: $said" ;;
esac
echo "OnCalendar=$default: every night once under five zones' clock changes"

step "the report expected while its timer is enabled"
failed_unit=plinth-report-expected@stock.service
# As the metrics section sets it up, without node_exporter itself: the directory its package
# makes, open to the group plinth, and the report's metrics file there.
textfiles=/var/lib/prometheus/node-exporter
inside sh -c "mkdir -p $textfiles && chown root:plinth $textfiles && chmod 1775 $textfiles
  echo PLINTH_METRICS_FILE=$textfiles/plinth-stock.prom >>/etc/plinth/stock.env"
expected=$textfiles/plinth-stock.expected.prom
# systemctl waits for the timer's own job; the unit it brings or stops with it may still be on
# its way.
expected_state() { wait_until 20 '[ "$(prop plinth-report-expected@stock ActiveState)" = '"$1"' ]'; }
# The timer was enabled before the metrics file was named, as the guide has it: naming the file is
# enough, without a restart of the timer.
wait_until 20 'inside test -e "$expected"' ||
  failed "naming the metrics file while the timer runs did not write $expected: $(inside ls -l $textfiles)"
inside systemctl disable --now plinth-report@stock.timer 2>/dev/null
expected_state inactive || failed "disabling the timer left plinth-report-expected@stock $(prop plinth-report-expected@stock ActiveState)"
inside test ! -e "$expected" || failed "$expected is there before the timer is enabled"
inside systemctl enable --now plinth-report@stock.timer 2>/dev/null
expected_state active ||
  failed "enabling the timer left plinth-report-expected@stock $(prop plinth-report-expected@stock ActiveState)"
[ "$(inside stat -c '%U %a' "$expected" 2>/dev/null || true)" = "plinth-stock 644" ] ||
  failed "enabling the timer did not write $expected as plinth-stock, 0644: $(inside ls -l $textfiles)"
line=$(inside grep -v '^#' "$expected" || true)
[[ $line =~ ^plinth_report_expected_since_timestamp_seconds\{config=\"/etc/plinth/stock.ini\",report=\"stock\"\}\ [0-9]+$ ]] ||
  failed "$expected holds: $line"
# The run writes its metrics file with the same config label, whatever its end (no report now).
inside systemctl start plinth-report@stock >/dev/null 2>&1 || true
run_config=$(inside sed -n 's/^plinth_run_records{\(config="[^"]*"\)}.*/\1/p' "$textfiles/plinth-stock.prom" || true)
[ "$run_config" = 'config="/etc/plinth/stock.ini"' ] || failed "the run's metrics file says $run_config"
# A restart of the timer, and a stop while it is enabled (a shutdown), keep the time it says: the
# file rewritten in place (its owner kept) with an older time, which must stay.
inside sh -c "since=\$(sed 's/} [0-9]*\$/} 1000/' $expected) && printf '%s\n' \"\$since\" >$expected"
inside systemctl restart plinth-report@stock.timer
expected_state active || failed "restarting the timer left plinth-report-expected@stock $(prop plinth-report-expected@stock ActiveState)"
inside systemctl stop plinth-report@stock.timer
expected_state inactive || failed "stopping the timer did not stop plinth-report-expected@stock"
inside systemctl start plinth-report@stock.timer
expected_state active || failed "starting the timer left plinth-report-expected@stock $(prop plinth-report-expected@stock ActiveState)"
[ "$({ inside grep -v '^#' "$expected" || true; } | awk '{ print $2 }')" = 1000 ] ||
  failed "a restart and a stop of the timer changed the time: $(inside cat "$expected" || true)"
inside systemctl disable --now plinth-report@stock.timer 2>/dev/null
expected_state inactive || failed "disabling the timer left plinth-report-expected@stock $(prop plinth-report-expected@stock ActiveState)"
inside test ! -e "$expected" || failed "disabling the timer left $expected"
inside test -e "$textfiles/plinth-stock.prom" || failed "disabling the timer removed the run's metrics file"
inside systemctl enable --now plinth-report@stock.timer 2>/dev/null
expected_state active && inside test -e "$expected" || failed "enabling the timer again did not write $expected"

step "a report retired"
failed_unit=plinth-report@weekly.service
# A second report with its metrics file, expected and run once (without a report: a failed run,
# which writes its metrics all the same); retired as the guide says, nothing of it is served.
inside sh -c "sed -e 's|^TXTFILE=.*|TXTFILE=weekly.txt|' /usr/share/doc/plinth/examples/stock.ini >/etc/plinth/weekly.ini
  install -m 0600 /etc/plinth/stock.cnf /etc/plinth/weekly.cnf
  echo PLINTH_METRICS_FILE=$textfiles/plinth-weekly.prom >/etc/plinth/weekly.env"
inside systemctl enable --now plinth-report@weekly.timer 2>/dev/null
wait_until 20 "inside test -e $textfiles/plinth-weekly.expected.prom" || failed "plinth-weekly.expected.prom was not written"
inside systemctl start plinth-report@weekly >/dev/null 2>&1 && failed "a run of weekly without its report succeeded"
inside test -e "$textfiles/plinth-weekly.prom" || failed "the run of weekly wrote no metrics file"
run_block retire
left=$(inside sh -c "ls $textfiles/plinth-weekly* /etc/plinth/weekly.* 2>/dev/null" || true)
[ -z "$left" ] || failed "left after the retirement: $left"
for unit in plinth-report@weekly.timer plinth-report-expected@weekly.service plinth-report-expected@weekly.path; do
  [ "$(prop "$unit" ActiveState)" = inactive ] || failed "after the retirement $unit is $(prop "$unit" ActiveState)"
done
[ "$(prop plinth-report@weekly.timer UnitFileState)" = disabled ] || failed "the retired timer is $(prop plinth-report@weekly.timer UnitFileState)"

# ---------------------------------------------------------------------------------------------
step "purge"
failed_unit=""
inside systemctl start plinth@scale
run_block purge
running=$({ inside systemctl list-units --no-legend --plain 'plinth@*' 'plinth-report@*' \
  --state=active,activating,reloading || true; } | awk '{ print $1 }' | tr '\n' ' ')
[ -z "$running" ] || failed "running after purge: $running"
dangling=$(inside find /etc/systemd/system -xtype l -name 'plinth*' | tr '\n' ' ')
[ -z "$dangling" ] || failed "links left dangling after purge: $dangling"
inside test ! -e /usr/bin/plinth || failed "/usr/bin/plinth is still there"
logs=$(inside sh -c 'ls /var/lib/plinth/*/plinth-*.log 2>/dev/null' || true)
[ -z "$logs" ] || failed "run logs left after purge: $logs"
metrics=$(inside sh -c "ls $textfiles/plinth-stock*" 2>/dev/null || true)
[ -z "$metrics" ] || failed "metrics files left after purge: $metrics"
left=$({ inside systemctl list-unit-files --no-legend 'plinth@*' 'plinth-report@*' || true; } | tr '\n' ' ')
[ -z "$left" ] || failed "systemd still knows: $left"

step "done"
echo "systemd stage passed in $SECONDS s"
