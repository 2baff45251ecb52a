#!/usr/bin/env bash
# Takes the program's pictures for the README: the thermometer measuring and
# not measuring, the Setup dialog, the adapter circuit window with each of
# its two circuits, and the history window over a made-up week of log. Runs the program on the simulated sensor in a private X
# server (Xvfb), works its menu with xdotool, and writes PNGs to
# docs/screenshots/.
#
#   bash scripts/screenshots.sh [BUILD_DIR]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${THERMO_IN_DBUS_SESSION:-}" ]; then
  THERMO_IN_DBUS_SESSION=1 exec dbus-run-session -- bash "$0" "$@"
fi

build=${1:-build}
out=docs/screenshots
[ -d "$build" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target ds18b20-thermometer ds18b20-sim thermo-x11-tool >/dev/null
program=$build/ui/ds18b20-thermometer
simulator=$build/sim/ds18b20-sim
x11tool=$build/tests/ui/thermo-x11-tool
mkdir -p "$out"

work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "screenshots: $*" >&2; exit 1; }
wait_for() {  # seconds, what, command...
  local deadline=$((SECONDS + $1)) what=$2; shift 2
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "timed out waiting for $what"
    sleep 0.1
  done
}

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
wait_for 20 "Xvfb" test -s "$work/display"
DISPLAY=":$(head -n1 "$work/display")"
export DISPLAY
unset WAYLAND_DISPLAY

"$simulator" --temp 21.5 --link "$work/sim-tty" </dev/null >/dev/null 2>&1 &
pids+=($!)
wait_for 20 "the simulator" test -L "$work/sim-tty"

python3 scripts/history_fixture.py "$work/log" 7 21.5
cat >"$work/settings.ini" <<INI
[General]
Left=40
Top=40
COM port=1
UI-View Path=/home/station/.wine/drive_c/UI-View/wx.txt
Interval=15
On Top=1
[Ports]
COM1=$work/sim-tty
[Log]
Folder=$work/log
Span=168
INI
"$program" --settings "$work/settings.ini" >/dev/null 2>&1 &
pid=$!
pids+=("$pid")

found() { main=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n1); [ -n "$main" ]; }
wait_for 20 "the thermometer window" found
title_has_reading() { "$x11tool" title "$main" 2>/dev/null | grep -q "°$"; }
wait_for 20 "a reading" title_has_reading
window_named() {  # a visible window whose title is exactly $1
  xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1
}
grab() { "$x11tool" grab "$1" "$out/$2" 2>/dev/null || fail "could not grab $2"; echo "$out/$2"; }
settle() { sleep 0.5; }
# Opens the menu on the thermometer and picks the item `$1` steps down
# (separators do not count).
menu_item() {
  xdotool mousemove --window "$main" 60 45 click 3
  settle
  local i
  for ((i = 0; i < $1; i++)); do xdotool key Down; done
  xdotool key Return
  settle
}

settle
grab "$main" main-measuring.png

menu_item 2  # Start: off
grab "$main" main-not-measuring.png
menu_item 2  # Start: on again

menu_item 1  # Setup
setup_open() { setup=$(window_named Setup); [ -n "$setup" ]; }
wait_for 10 "the Setup dialog" setup_open
grab "$setup" setup.png
"$x11tool" close "$setup"
setup_closed() { [ -z "$(window_named Setup)" ]; }
wait_for 10 "the Setup dialog to close" setup_closed

menu_item 3  # Interface
circuit_open() { circuit=$(window_named "RS-232C Adapter Circuit"); [ -n "$circuit" ]; }
wait_for 10 "the adapter circuit window" circuit_open
grab "$circuit" adapter1.png
xdotool mousemove --window "$circuit" 133 300 click 1  # "Adapter 2"
settle
grab "$circuit" adapter2.png
xdotool mousemove --window "$circuit" 720 300 click 1  # "OK"
settle

menu_item 4  # History
history_open() { history=$(window_named History); [ -n "$history" ]; }
wait_for 10 "the history window" history_open
settle
grab "$history" history.png
"$x11tool" close "$history"
settle

"$x11tool" close "$main"
wait "$pid" || fail "the program ended with an error"
