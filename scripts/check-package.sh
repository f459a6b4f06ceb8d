#!/usr/bin/env bash
# The packages as a newcomer meets them, run as root on a Debian machine: they build, lintian
# finds no error in them, apt installs plinth (no window toolkit, a window names plinth-desktop),
# the installed program answers --version and previews the installed example, plinth-desktop
# adds the windows, systemd-analyze accepts the units, and apt removes both without a trace.
set -euo pipefail
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive
trap 'echo "check-package: failed at line $LINENO: $BASH_COMMAND" >&2' ERR

for p in plinth plinth-desktop; do
  if dpkg-query -W -f='${Status}' $p 2>/dev/null | grep -q "install ok installed"; then
    echo "check-package: $p is installed on this machine already; remove it first (apt-get purge plinth plinth-desktop)" >&2
    exit 1
  fi
done

echo "-- build"
deb=$(scripts/package.sh)
echo "$deb"

echo "-- lintian"
# The package, its debug symbols and its build record. Errors fail the check; it shows no
# warnings either (docs/operations.md, "lintian").
lintian --fail-on error --info "${deb%.deb}.changes"

desktop_deb=$(ls "$(dirname "$deb")"/plinth-desktop_*.deb)

echo "-- install"
apt-get install -y -qq "$deb" >/dev/null
files=$(dpkg -L plinth)
trap 'apt-get purge -y -qq plinth-desktop plinth >/dev/null 2>&1 || true' EXIT
# The server package has no windows and no toolkit for them.
! dpkg-deb -I "$deb" control | grep -E '^ *(Depends|Recommends):.*(libqt6gui|libqt6widgets)' || {
  echo "check-package: plinth depends on a window toolkit" >&2; exit 1; }
test ! -e /usr/share/applications/plinth.desktop
window=$(QT_QPA_PLATFORM=offscreen plinth 2>&1) && { echo "check-package: a window started without plinth-desktop" >&2; exit 1; }
grep -q 'apt-get install plinth-desktop' <<<"$window"

test "$(plinth --version)" = "plinth $(dpkg-query -W -f='${Version}' plinth)"
examples=/usr/share/doc/plinth/examples
for f in stock.ini stock.txt stock.sql scale.ini plinth-alerts.yml; do test -f "$examples/$f"; done
# The example names its report relative to where it is run, as examples/stock.txt; /T= names it
# from anywhere. Either way the grid is the same six records.
preview() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM plinth --preview "$@"; }
from_doc=$(cd /usr/share/doc/plinth && preview /I=examples/stock.ini)
from_root=$(cd / && preview /I=$examples/stock.ini /T=$examples/stock.txt)
test "$from_doc" = "$from_root"
test "$(printf '%s\n' "$from_doc" | wc -l)" -eq 7
printf '%s\n' "$from_doc" | grep -q $'^A1001\t01\t'
test -f /usr/share/man/man1/plinth.1.gz
# The README and the pages it links to, in the same places relative to each other.
ls /usr/share/doc/plinth/README.md* /usr/share/doc/plinth/docs/operator-guide.md* >/dev/null
test -f /usr/share/doc/plinth/docs/main-window.png

echo "-- install the windows"
apt-get install -y -qq "$desktop_deb" >/dev/null
files+=$'\n'$(dpkg -L plinth-desktop)
test -f /usr/share/applications/plinth.desktop
test -f /usr/share/metainfo/plinth.metainfo.xml
test -f /usr/share/icons/hicolor/scalable/apps/plinth.svg
test -x /usr/bin/plinth-windows
# plinth hands a window over to the windows program, which says when no display answers.
window=$(env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:4711 plinth 2>&1) && exit 1
test "$window" = "Plinth: no display to open the windows on: use --batch or --preview, or set DISPLAY; the windows come with the package plinth-desktop."
# The services' user, made by the package from its sysusers.d entry, runs the program.
test -f /usr/lib/sysusers.d/plinth.conf
getent passwd plinth >/dev/null
test "$(cd / && runuser -u plinth -- plinth --version)" = "$(plinth --version)"

echo "-- systemd-analyze verify"
# Offline (no running systemd is needed), through an instance of each template, as installed.
# It fails on an error; a warning fails the check too.
out=$(systemd-analyze verify --man=no plinth@scale.service plinth-report@stock.service \
  plinth-report@stock.timer plinth-report-expected@stock.service plinth-report-expected@stock.path \
  plinth-report-expected-reload@stock.service plinth-user@scale.service 2>&1) || { echo "$out" >&2; echo "check-package: systemd-analyze verify failed" >&2; exit 1; }
if [ -n "$out" ]; then
  echo "$out" >&2
  echo "check-package: systemd-analyze verify warned" >&2
  exit 1
fi

echo "-- purge"
apt-get purge -y -qq plinth-desktop plinth >/dev/null
left=()
while IFS= read -r f; do
  [ -e "$f" ] && [ ! -d "$f" ] && left+=("$f")
done <<<"$files"
for d in /etc/plinth /usr/share/doc/plinth $examples; do [ -e "$d" ] && left+=("$d"); done
if [ ${#left[@]} -gt 0 ]; then
  echo "check-package: left after purge: ${left[*]}" >&2
  exit 1
fi
echo "package checked: $deb"
