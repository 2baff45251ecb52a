#!/usr/bin/env bash
# Takes the program's pictures for the README: the thermometer measuring and
# not measuring, the Setup dialog, the adapter circuit window with each of
# its two circuits, the history window over a made-up week of log, and the
# tray icon's tooltip with and without a reading and its menu while Setup is
# open. Runs the program on the simulated sensor
# in a private X server (Xvfb) with a window manager (openbox) and a tray
# (trayer), works its menu with xdotool, and writes PNGs to docs/screenshots/.
#
#   bash scripts/screenshots.sh [BUILD_DIR]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=lib/xvfb.sh
source scripts/lib/xvfb.sh
own_dbus_session "$0" "$@"

build=${1:-build}
out=docs/screenshots
[ -d "$build" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target ds18b20-thermometer ds18b20-sim thermo-x11-tool >/dev/null
program=$build/ui/ds18b20-thermometer
simulator=$build/sim/ds18b20-sim
x11tool=$build/tests/ui/thermo-x11-tool
mkdir -p "$out"

fail() { echo "screenshots: $*" >&2; exit 1; }

start_scratch
start_xvfb

start_desktop

# The simulated sensor, commanded through a pipe on its standard input.
mkfifo "$work/sim-in"
"$simulator" --temp 21.5 --link "$work/sim-tty" <"$work/sim-in" >/dev/null 2>&1 &
pids+=($!)
exec 7>"$work/sim-in"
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

# The thermometer: of the program's visible windows, the one its own size
# (the tray icon is another).
found() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    if [ "$WIDTH" -eq 150 ] && [ "$HEIGHT" -eq 78 ]; then main=$w; return 0; fi
  done
  return 1
}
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

# The tray: the icon is the program's small window in trayer's corner.
tray_found() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
    [ "$w" = "$main" ] && continue
    eval "$(xdotool getwindowgeometry --shell "$w")"
    if [ "$WIDTH" -le 48 ] && [ "$Y" -gt 700 ]; then tray_x=$((X + WIDTH / 2)) tray_y=$((Y + HEIGHT / 2)); return 0; fi
  done
  return 1
}
wait_for 10 "the tray icon" tray_found
root=$(xwininfo -root | awk '/Window id/ {print $4}')
corner() { "$x11tool" grab-area "$root" "$out/$1" 744 628 280 140 2>/dev/null || fail "could not grab $1"; echo "$out/$1"; }
tooltip() {
  xdotool mousemove 500 300
  sleep 1.5
  xdotool mousemove $((tray_x - 3)) "$tray_y"
  sleep 0.2
  xdotool mousemove "$tray_x" "$tray_y"
  sleep 2.5
  corner "$1"
}
tooltip tray-tooltip.png
xdotool mousemove 500 300
echo "fault no-sensor on" >&7
no_reading() { "$x11tool" title "$main" >/dev/null && sleep 3; }
no_reading
tooltip tray-tooltip-no-reading.png
echo "fault no-sensor off" >&7
xdotool mousemove 500 300

menu_item 1  # Setup
wait_for 10 "the Setup dialog" setup_open
xdotool mousemove "$tray_x" "$tray_y" click 3
settle
corner tray-menu-during-setup.png
xdotool key Escape
settle
"$x11tool" close "$setup"
wait_for 10 "the Setup dialog to close" setup_closed

"$x11tool" close "$main"
wait "$pid" || fail "the program ended with an error"
