#!/usr/bin/env bash
# The windows as a screen reader gets them: the program under Xvfb, on
# ds18b20-sim, with the accessibility bus of its own D-Bus session; its
# AT-SPI tree, read with pyatspi, must show
#  - the reading as one label, "Temperature 21.5 °C", and no one-character
#    cell or "°C" beside it;
#  - Setup's port choices as radio buttons and every field and button by its
#    name.
# Usage: check_accessibility_tree.sh PROGRAM SIMULATOR BUS_LAUNCHER PYTHON
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../scripts/lib/xvfb.sh
source "$here/../../scripts/lib/xvfb.sh"
own_dbus_session "$0" "$@"

program=$1 simulator=$2 launcher=$3 python=$4
start_scratch

fail() {
  echo "FAIL: $*" >&2
  [ -s "$work/tree" ] && { echo "--- the tree" >&2; cat "$work/tree" >&2; }
  exit 1
}

start_xvfb

"$launcher" --launch-immediately >/dev/null 2>&1 &
pids+=($!)

"$simulator" --temp 21.5 --link "$work/sim-tty" </dev/null >/dev/null 2>&1 &
pids+=($!)
wait_for 20 "the simulator's terminal" test -L "$work/sim-tty"

printf '[General]\nLeft=100\nTop=100\nCOM port=1\n[Ports]\nCOM1=%s\n' "$work/sim-tty" \
  >"$work/DS18B20.INI"
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$program" --settings "$work/DS18B20.INI" \
  >"$work/program.log" 2>&1 &
pid=$!
pids+=("$pid")

tree_has() {  # the tree now holds every line given, each as a whole line
  "$python" "$here/accessibility_tree.py" >"$work/tree" 2>/dev/null || return 1
  local line
  for line in "$@"; do grep -qxF -- "$line" "$work/tree" || return 1; done
}
wait_for 30 "the reading in the tree" tree_has \
  "  frame: ' 21.5°'" "      label: 'Temperature 21.5 °C'"
# Nothing but the one label says anything of the reading.
if grep -E ": '(.|°C)'$" "$work/tree"; then fail "a cell of the reading is in the tree"; fi
[ "$(grep -c "label:" "$work/tree")" -eq 1 ] || fail "more than the one label in the thermometer"

# Setup, opened from the thermometer's menu.
main=""
found() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    if [ "$WIDTH" -eq 150 ]; then main=$w; return 0; fi
  done
  return 1
}
wait_for 10 "the thermometer window" found
xdotool mousemove --window "$main" 60 45 click 3
sleep 0.5
xdotool key Down Return
wait_for 20 "Setup in the tree" tree_has "  dialog: 'Setup'"
for k in 1 2 3 4; do
  tree_has "      radio button: 'COM $k'" || fail "COM $k is no radio button"
done
for name in "Device ID" "Serial number" "CRC"; do
  tree_has "      text: '$name'" || fail "no field named '$name'"
done
tree_has "    text: 'Output file for UI-View'" "    push button: 'Browse'" \
  "      text: 'Interval (min)'" "        push button: 'Up'" "        push button: 'Down'" ||
  fail "a field or button of Setup without its name"
echo "ok: the reading is one label, Setup's fields and buttons are named"
