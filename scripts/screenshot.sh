#!/usr/bin/env bash
# Starts Plinth on a virtual X display and saves a picture of the screen as
# docs/main-window.png (or the path given as the first argument). Extra arguments go to plinth.
# PLINTH_SHOT_STEPS="1 2" presses those step buttons first, so that the grid shows records:
#   PLINTH_SHOT_STEPS="1 2" scripts/screenshot.sh docs/main-window.png /I=examples/stock.ini
# PLINTH_SHOT_KEYS types keys into the main window after the steps (xdotool key names), and
# PLINTH_SHOT_WINDOW names the window to take instead of the main window; the layout view:
#   PLINTH_SHOT_STEPS=1 PLINTH_SHOT_KEYS="alt+t l" PLINTH_SHOT_WINDOW="Layout view" \
#     scripts/screenshot.sh docs/layout-view.png /I=examples/stock.ini
# The step "log" presses LOG; PLINTH_SHOT_SIZE=WxH gives the window taken that size first. The
# log window after step 4 (a configuration that reaches a server, with its password):
#   PLINTH_SHOT_STEPS="1 2 3 4 log" PLINTH_SHOT_WINDOW="Plinth LOG FILE" PLINTH_SHOT_SIZE=900x420 \
#     scripts/screenshot.sh docs/log-window.png /I=/tmp/stock.ini
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/main-window.png}
shift || true
build=${PLINTH_BUILD_DIR:-build}
[ -x "$build/plinth" ] || scripts/build.sh
mkdir -p "$(dirname "$out")"

export PLINTH_SHOT_OUT=$out PLINTH_SHOT_BIN=$build/plinth
export PLINTH_SHOT_KEYS=${PLINTH_SHOT_KEYS:-} PLINTH_SHOT_WINDOW=${PLINTH_SHOT_WINDOW:-Plinth}
export PLINTH_SHOT_SIZE=${PLINTH_SHOT_SIZE:-}
xvfb-run --auto-servernum --server-args="-screen 0 1000x700x24" bash -c '
  "$PLINTH_SHOT_BIN" "$@" &
  pid=$!
  # The window needs a moment to map and paint.
  for _ in $(seq 1 50); do
    sleep 0.1
    xwininfo -root -tree 2>/dev/null | grep -q "\"Plinth\"" && break
  done
  sleep 1
  # The step buttons, by their place in the window below the menu bar.
  wid=$(xdotool search --name "^Plinth\$" 2>/dev/null | head -n 1)
  for step in ${PLINTH_SHOT_STEPS:-}; do
    x=60
    case $step in 1) y=140 ;; 2) y=172 ;; 3) y=204 ;; 4) y=236 ;; log) x=100 y=348 ;; *) continue ;; esac
    xdotool mousemove --window "$wid" $x $((y + ${PLINTH_SHOT_MENU:-22})) click 1
    sleep 1
  done
  for key in $PLINTH_SHOT_KEYS; do
    xdotool key --window "$wid" "$key"
    sleep 0.5
  done
  [ -z "$PLINTH_SHOT_KEYS" ] || sleep 1
  if [ -n "$PLINTH_SHOT_SIZE" ]; then
    xdotool search --name "^$PLINTH_SHOT_WINDOW\$" windowsize ${PLINTH_SHOT_SIZE/x/ } 2>/dev/null || true
    sleep 1
  fi
  # Without a window manager there is no frame: cut the window out of the screen.
  geometry=$(xwininfo -name "$PLINTH_SHOT_WINDOW" 2>/dev/null | awk "
    /Absolute upper-left X/ {x=\$NF} /Absolute upper-left Y/ {y=\$NF}
    /Width:/ {w=\$NF} /Height:/ {h=\$NF}
    END {if (w) printf \"%dx%d+%d+%d\", w, h, x, y}")
  if [ -n "$geometry" ]; then
    import -window root -crop "$geometry" +repage "$PLINTH_SHOT_OUT"
  else
    import -window root "$PLINTH_SHOT_OUT"
  fi
  kill "$pid"
  wait "$pid" 2>/dev/null || true
' plinth "$@"
echo "wrote $out"
