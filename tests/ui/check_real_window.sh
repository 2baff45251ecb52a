#!/usr/bin/env bash
# The program in a real X session (Xvfb) on a pseudo-terminal served by
# ds18b20-sim, with its own D-Bus session bus:
#  - the native window title (what the taskbar shows) carries the reading
#    with the degree sign, and follows the sensor's temperature;
#  - the desktop's close request (WM_DELETE_WINDOW) ends it with all six
#    settings written;
#  - SIGTERM does the same, and the port's lock is let go;
#  - the simulator ended (its link removed) and started again at the same
#    link with another temperature: the new reading comes by itself;
#  - started while the link is absent, the program opens the port as soon as
#    it appears, with its start-up box still waiting for OK, and SIGTERM
#    ends it from inside that box with the port kept in the settings.
# Usage: check_real_window.sh PROGRAM SIMULATOR X11_TOOL
set -euo pipefail
# shellcheck source=../../scripts/lib/xvfb.sh
source "$(dirname "$0")/../../scripts/lib/xvfb.sh"
own_dbus_session "$0" "$@"

program=$1 simulator=$2 x11tool=$3
start_scratch

fail() {
  echo "FAIL: $*" >&2
  for log in "$work"/*.log; do [ -s "$log" ] && { echo "--- $log" >&2; cat "$log" >&2; }; done
  exit 1
}

start_xvfb "$work/xvfb.log"

# The simulated adapter, commanded through a pipe on its standard input.
mkfifo "$work/sim-in"
"$simulator" --temp 21.5 --link "$work/sim-tty" <"$work/sim-in" >"$work/sim.log" 2>&1 &
sim_pid=$!
pids+=($!)
exec 7>"$work/sim-in"
sim_ready() { seen="no link $work/sim-tty"; test -L "$work/sim-tty"; }
wait_for 20 "the simulator's terminal" sim_ready
pty=$(readlink "$work/sim-tty")
lock_name="LCK..$(basename "$(dirname "$pty")")_$(basename "$pty")"

settings="$work/DS18B20.INI"
printf '[Ports]\nCOM1=%s\n' "$work/sim-tty" >"$settings"

window_of() {  # the program's visible window, by its process id
  xdotool search --onlyvisible --pid "$1" 2>/dev/null | head -n1
}
# The native title as the taskbar reads it: the UTF-8 bytes of
# _NET_WM_NAME, compared as bytes, so the degree sign matches in any locale.
title_is() {
  local title
  if title=$("$x11tool" title "$window" 2>&1); then
    seen="title '$title'"
  else
    seen="no title ($title)"
    return 1
  fi
  [ "$title" = "$1" ]
}
found_window() {
  window=$(window_of "$pid")
  seen="no visible window of process $pid"
  kill -0 "$pid" 2>/dev/null || seen="process $pid has ended"
  [ -n "$window" ]
}
lock_held() { [ -e "/var/lock/$lock_name" ] || [ -e "/run/lock/$lock_name" ]; }
has_exited() { seen="process $pid still running"; ! kill -0 "$pid" 2>/dev/null; }

start_program() {
  "$program" --settings "$settings" >"$work/program-$1.log" 2>&1 &
  pid=$!
  pids+=("$pid")
  wait_for 20 "the thermometer window" found_window
}

expect_exit_with_settings() {
  wait_for 20 "the program to end" has_exited
  local status=0
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || fail "the program ended with status $status"
  local key
  for key in "Left" "Top" "COM port" "UI-View Path" "Interval" "On Top"; do
    grep -q "^$key=" "$settings" || fail "key '$key' missing from the settings after $1:
$(cat "$settings")"
  done
  grep -q '^COM port=1$' "$settings" || fail "COM port not saved as 1 after $1"
  grep -q "^COM1=$work/sim-tty\$" "$settings" || fail "the [Ports] mapping was lost after $1"
}

# 1. The reading in the taskbar's title, then a new temperature.
start_program close
wait_for 20 "the reading in the title" title_is " 21.5°"
echo "temp 30.5" >&7
wait_for 20 "the new reading in the title" title_is " 30.5°"

# 2. The desktop's close request.
"$x11tool" close "$window" || fail "could not send the close request"
expect_exit_with_settings "the close request"

# 3. SIGTERM, from a settings file that lost all but the port mapping.
printf '[Ports]\nCOM1=%s\n' "$work/sim-tty" >"$settings"
start_program sigterm
wait_for 20 "the reading in the title" title_is " 30.5°"
held_while_running=no
lock_held && held_while_running=yes
kill -TERM "$pid"
expect_exit_with_settings "SIGTERM"
if [ "$held_while_running" = yes ] && lock_held; then
  fail "the port's lock file $lock_name is left behind after SIGTERM"
fi

# 4. The adapter goes away and comes back at the same link, warmer.
start_program reconnect
wait_for 20 "the reading in the title" title_is " 30.5°"
kill "$sim_pid"
wait "$sim_pid" 2>/dev/null || true
link_gone() { seen="link $work/sim-tty still there"; ! test -e "$work/sim-tty"; }
wait_for 10 "the simulator's link to go" link_gone
wait_for 10 "the no-reading title" title_is "DS18B20"
port_let_go() {
  local fd
  seen="the program still holds a terminal"
  for fd in "/proc/$pid/fd"/*; do [ "$(readlink "$fd")" != "$pty" ] || return 1; done
}
wait_for 10 "the vanished port to be let go" port_let_go
"$simulator" --temp 25 --link "$work/sim-tty" </dev/null >"$work/sim-again.log" 2>&1 &
sim_pid=$!
pids+=($!)
wait_for 10 "the returned adapter's reading" title_is " 25.0°"
kill -TERM "$pid"
expect_exit_with_settings "SIGTERM after the adapter came back"

# 5. Started while the link is absent: the box, the port opened anyway when
#    the link appears, and SIGTERM from inside the box.
kill "$sim_pid"
wait "$sim_pid" 2>/dev/null || true
wait_for 10 "the simulator's link to go" link_gone
start_program absent
box_open() { seen="no second window"; [ "$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l)" -ge 2 ]; }
# The adapter comes only once the box is up: earlier, and a slow start
# would find it there and rightly show no box at all.
wait_for 10 "the start-up box" box_open
"$simulator" --temp 18.5 --link "$work/sim-tty" </dev/null >"$work/sim-late.log" 2>&1 &
sim_pid=$!
pids+=($!)
wait_for 10 "the late adapter's reading" title_is " 18.5°"
box_open || fail "the start-up box was closed by itself"
kill -TERM "$pid"
expect_exit_with_settings "SIGTERM inside the start-up box"

echo "real window: title, close request, SIGTERM, reconnect and start without the adapter all good (port lock file seen while held: $held_while_running)"
