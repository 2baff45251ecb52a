#!/usr/bin/env bash
# Two copies of the program under a window manager and a tray (Xvfb,
# openbox, trayer), each on its own ds18b20-sim, with a D-Bus session of
# their own and a stand-in notification server on it:
#  - a first start (no settings file) opens no port and opens Setup;
#  - alone, a copy's taskbar title is the plain reading; with a second copy
#    running both carry their port ("21.5° COM1", "25.0° COM2"), and the
#    second one's crash (SIGKILL, no clean-up) takes the port off the first
#    one's title again;
#  - Setup opens titled "Setup – COM1" beside its own thermometer, not over
#    it, even when the thermometer sits where Setup would open;
#  - after the adapter was pulled and plugged in again, the port choice in
#    Setup is enabled: a click on it opens the port anew;
#  - an edited [Ports] line is followed without a restart;
#  - a reading at or below [Alerts] Frost reaches the notification server.
# Usage: check_copies_real_window.sh PROGRAM SIMULATOR X11_TOOL RECORDER
set -euo pipefail
# shellcheck source=../../scripts/lib/xvfb.sh
source "$(dirname "$0")/../../scripts/lib/xvfb.sh"
own_dbus_session "$0" "$@"

program=$1 simulator=$2 x11tool=$3 recorder=$4
start_scratch

fail() {
  echo "FAIL: $*" >&2
  for log in "$work"/*.log; do [ -s "$log" ] && { echo "--- $log" >&2; cat "$log" >&2; }; done
  exit 1
}

start_xvfb "$work/xvfb.log"
start_desktop "$work"

"$recorder" "$work/notifications" >"$work/recorder.log" 2>&1 &
pids+=($!)
recorder_ready() { seen="recorder not ready"; grep -q ready "$work/recorder.log"; }
wait_for 10 "the notification server" recorder_ready

# A simulator on link $1 at temperature $2, commanded through fd $3.
start_sim() {
  local link=$1 temp=$2 fd=$3
  rm -f "$work/$link-in"
  mkfifo "$work/$link-in"
  "$simulator" --temp "$temp" --link "$work/$link" <"$work/$link-in" >"$work/$link.log" 2>&1 &
  pids+=($!)
  eval "exec $fd>\"$work/$link-in\""
  sim_pid=$!
  link_there() { seen="no link"; test -L "$work/$1"; }
  wait_for 20 "the simulator at $link" link_there "$link"
}

# The program's thermometer (its own 150 x 78; the tray icon is another).
thermometer_of() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    if [ "$WIDTH" -eq 150 ] && [ "$HEIGHT" -eq 78 ]; then echo "$w"; return 0; fi
  done
  return 1
}
# A visible window of process $1 titled exactly $2.
window_titled() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
    [ "$("$x11tool" title "$w" 2>/dev/null)" = "$2" ] && { echo "$w"; return 0; }
  done
  return 1
}
title_is() {  # window, title
  local title
  title=$("$x11tool" title "$1" 2>&1) || { seen="no title ($title)"; return 1; }
  seen="title '$title'"
  [ "$title" = "$2" ]
}
start_copy() {  # name, settings
  "$program" --settings "$2" >"$work/program-$1.log" 2>&1 &
  pids+=($!)
  copy_pid=$!
  found() { seen="no thermometer of $copy_pid"; copy_window=$(thermometer_of "$copy_pid"); }
  wait_for 20 "copy $1's thermometer" found
}
geometry_of() {  # window: X Y W H of its frame's client area
  eval "$(xdotool getwindowgeometry --shell "$1")"
  echo "$X $Y $WIDTH $HEIGHT"
}
overlaps() {  # "x y w h" "x y w h"
  read -r ax ay aw ah <<<"$1"
  read -r bx by bw bh <<<"$2"
  [ "$ax" -lt $((bx + bw)) ] && [ "$bx" -lt $((ax + aw)) ] &&
    [ "$ay" -lt $((by + bh)) ] && [ "$by" -lt $((ay + ah)) ]
}
opened_count() { grep -c "port COM1 opened" "$work/program-a.log" || true; }

start_sim sim1 21.5 7
sim1_pid=$sim_pid
start_sim sim2 25 8

cat >"$work/a.ini" <<INI
[General]
Left=239
Top=254
COM port=1
On Top=1
[Ports]
COM1=$work/sim1
[Alerts]
Frost=0
INI
cat >"$work/b.ini" <<INI
[General]
Left=600
Top=40
COM port=2
On Top=1
[Ports]
COM2=$work/sim2
INI

# 0. A first start, without a settings file: no port opened, Setup asks.
start_copy first "$work/first.ini"
first_setup() { seen="no Setup window"; setup=$(window_titled "$copy_pid" "Setup"); }
wait_for 10 "Setup at the first start" first_setup
grep -q "No port chosen yet" "$work/program-first.log" || fail "the first start did not say no port was chosen"
grep -q "port COM. opened" "$work/program-first.log" && fail "the first start opened a port unasked"
"$x11tool" close "$setup"
kill -TERM "$copy_pid"
wait "$copy_pid" || fail "the first start ended with status $?"
grep -q '^COM port=0$' "$work/first.ini" || fail "no port chosen, yet the settings say: $(cat "$work/first.ini")"

# 1. Alone: the plain title.
start_copy a "$work/a.ini"
a_pid=$copy_pid a_window=$copy_window
wait_for 20 "copy A's reading" title_is "$a_window" " 21.5°"

# 2. A second copy: both say which port they are on.
start_copy b "$work/b.ini"
b_pid=$copy_pid b_window=$copy_window
wait_for 20 "copy B's tagged reading" title_is "$b_window" " 25.0° COM2"
wait_for 10 "copy A's tagged reading" title_is "$a_window" " 21.5° COM1"

# 3. The adapter pulled and plugged in again.
kill "$sim1_pid"
wait "$sim1_pid" 2>/dev/null || true
wait_for 10 "copy A's title without a reading" title_is "$a_window" "DS18B20 COM1"
start_sim sim1 22 7
wait_for 20 "copy A's reading after the replug" title_is "$a_window" " 22.0° COM1"

# 4. Setup, from the keyboard, beside its own thermometer (which sits where
#    Setup was designed to open).
xdotool windowactivate --sync "$a_window" 2>/dev/null || xdotool windowfocus --sync "$a_window"
xdotool key --clearmodifiers shift+F10
sleep 0.5
xdotool key Return
setup_open() { seen="no Setup – COM1"; setup=$(window_titled "$a_pid" "Setup – COM1"); }
wait_for 10 "copy A's Setup" setup_open
sleep 0.5
setup_at=$(geometry_of "$setup") thermometer_at=$(geometry_of "$a_window")
echo "Setup at $setup_at, its thermometer at $thermometer_at"
overlaps "$setup_at" "$thermometer_at" &&
  fail "Setup ($(geometry_of "$setup")) covers its thermometer ($(geometry_of "$a_window"))"

#    The held port's choice after the replug: enabled, a click reopens it.
before=$(opened_count)
xdotool mousemove --window "$setup" 40 32 click 1
reopened() { seen="$(opened_count) opens"; [ "$(opened_count)" -gt "$before" ]; }
wait_for 10 "the port reopened by a click on its choice" reopened
"$x11tool" close "$setup"
wait_for 20 "copy A measuring again" title_is "$a_window" " 22.0° COM1"

# 5. The [Ports] line edited: the new device without a restart.
start_sim sim3 27.5 9
sed -i "s|^COM1=.*|COM1=$work/sim3|" "$work/a.ini"
wait_for 20 "copy A on the edited port's device" title_is "$a_window" " 27.5° COM1"

# 6. Frost: the notification.
echo "temp -1.5" >&9
wait_for 20 "copy A's frost reading" title_is "$a_window" " -1.5° COM1"
frost_shown() { seen="$(cat "$work/notifications" 2>/dev/null)"; grep -q "^Frost" "$work/notifications"; }
wait_for 20 "the frost notification" frost_shown
echo "notified: $(head -n1 "$work/notifications")"

# 7. The second copy crashes: the first one is alone again.
kill -KILL "$b_pid"
wait "$b_pid" 2>/dev/null || true
wait_for 15 "copy A's plain title again" title_is "$a_window" " -1.5°"

kill -TERM "$a_pid"
wait "$a_pid" || fail "copy A ended with status $?"
echo "real window, copies: tagged titles and back, Setup beside its thermometer, reopen after a replug, an edited [Ports] line and the frost notification all good"
