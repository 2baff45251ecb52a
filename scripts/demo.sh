#!/usr/bin/env bash
# Starts the thermometer from the build directory. With no adapter named it
# serves the simulated adapter and sensor (ds18b20-sim) on a pseudo-terminal
# and points the program's COM1 at it, so a reading shows within seconds.
#
#   bash scripts/demo.sh                 the simulated sensor
#   bash scripts/demo.sh --sensors 3     three simulated sensors on one bus
#   bash scripts/demo.sh --port DEVICE   a real adapter, e.g. /dev/ttyUSB0
#
# Without a display (over ssh, on a Pi without a screen) it says so in one
# line and runs the program without windows instead, each reading printed.
#
# Each way keeps its own settings file in ~/.config/ds18b20-thermometer/
# (demo-sim.ini, demo-adapter.ini): made on the first run, kept afterwards,
# with only its COM1 mapping brought up to date. The simulated sensor's
# temperature log goes to ~/.cache/ds18b20-thermometer/demo-log/, apart from
# the real sensor's.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  sed -n '2,16s/^# \{0,1\}//p' "$0"
  echo
  echo "Options: --sim (the default), --sensors N (1 to 8, with --sim), --port DEVICE,"
  echo "         --build DIR (default: build), --help"
}

mode=sim device="" build=build sensors=1
while [ $# -gt 0 ]; do
  case $1 in
    --sim) mode=sim ;;
    --sensors) [ $# -ge 2 ] || { echo "demo: --sensors needs a number from 1 to 8" >&2; exit 2; }
               sensors=$2; shift ;;
    --sensors=*) sensors=${1#--sensors=} ;;
    --port) [ $# -ge 2 ] || { echo "demo: --port needs a device, e.g. /dev/ttyUSB0" >&2; exit 2; }
            mode=adapter device=$2; shift ;;
    --port=*) mode=adapter device=${1#--port=} ;;
    --build) [ $# -ge 2 ] || { echo "demo: --build needs a directory" >&2; exit 2; }
             build=$2; shift ;;
    -h|--help) usage; exit 0 ;;
    *) echo "demo: unknown option '$1' (try --help)" >&2; exit 2 ;;
  esac
  shift
done
case $sensors in
  [1-8]) ;;
  *) echo "demo: --sensors takes a number from 1 to 8, not '$sensors'" >&2; exit 2 ;;
esac

program=$build/ui/ds18b20-thermometer
simulator=$build/sim/ds18b20-sim
needed=("$program")
[ "$mode" = sim ] && needed+=("$simulator")
for exe in "${needed[@]}"; do
  [ -x "$exe" ] || { echo "demo: $exe is missing; build first with: bash scripts/run.sh" >&2; exit 1; }
done

windows=yes
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then windows=no; fi

config_dir=${XDG_CONFIG_HOME:-$HOME/.config}/ds18b20-thermometer
mkdir -p "$config_dir"

# Sets KEY in SECTION of settings file FILE to VALUE, keeping every other
# line, through a temporary file renamed over the old one (names compared
# without letter case, as the program does).
# Usage: set_key FILE SECTION KEY VALUE
set_key() {
  local file=$1 tmp
  tmp=$(mktemp "$file.XXXXXX")
  SECTION=$2 KEY=$3 VALUE=$4 awk '
    function put() { print ENVIRON["KEY"] "=" ENVIRON["VALUE"]; done = 1 }
    function trimmed(s) { gsub(/^[ \t]+|[ \t]+$/, "", s); return tolower(s) }
    /^[ \t]*\[/ {
      if (inside && !done) put()
      name = $0; sub(/^[ \t]*\[/, "", name); sub(/\][ \t]*$/, "", name)
      inside = (trimmed(name) == tolower(ENVIRON["SECTION"]))
      print; next
    }
    inside && index($0, "=") && trimmed(substr($0, 1, index($0, "=") - 1)) == tolower(ENVIRON["KEY"]) {
      if (!done) put()
      next
    }
    { print }
    END { if (!done) { if (!inside) print "[" ENVIRON["SECTION"] "]"; put() } }
  ' "$file" >"$tmp"
  mv -f "$tmp" "$file"
}

pids=()
work=""
# shellcheck disable=SC2317  # run by the EXIT trap
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ -n "$work" ]; then rm -rf "$work"; fi
}
trap cleanup EXIT

if [ "$mode" = adapter ]; then
  [ -e "$device" ] || { echo "demo: there is no $device" >&2; exit 1; }
  if [ ! -r "$device" ] || [ ! -w "$device" ]; then
    echo "demo: you may not open $device. Serial ports belong to the group" >&2
    echo "'dialout': sudo usermod -aG dialout \"\$USER\", then log in again." >&2
    exit 1
  fi
  settings=$config_dir/demo-adapter.ini
  [ -e "$settings" ] || printf '; Settings of scripts/demo.sh --port\n[General]\nCOM port=1\n' >"$settings"
  set_key "$settings" Ports COM1 "$device"
  [ "$windows" = no ] || echo "Thermometer on $device (as COM1); settings in $settings"
else
  settings=$config_dir/demo-sim.ini
  cache_dir=${XDG_CACHE_HOME:-$HOME/.cache}/ds18b20-thermometer
  mkdir -p "$cache_dir"
  if [ ! -e "$settings" ]; then
    cat >"$settings" <<INI
; Settings of scripts/demo.sh with the simulated sensor. Kept between runs;
; delete the file to start afresh.
[General]
COM port=1
UI-View Path=$cache_dir/demo-wx.txt
Interval=1
INI
  fi
  work=$(mktemp -d "${TMPDIR:-/tmp}/ds18b20-demo.XXXXXX")
  link=$work/sim-tty
  # The simulator reads its commands from this terminal and answers on it;
  # the first line it prints, its terminal's name, is said below.
  "$simulator" --link "$link" --temp 21.5 --sensors "$sensors" <&0 > >(sed -u 1d) &
  pids+=($!)
  for _ in $(seq 100); do
    [ -L "$link" ] && break
    kill -0 "${pids[0]}" 2>/dev/null || { echo "demo: the simulator did not start" >&2; exit 1; }
    sleep 0.1
  done
  [ -L "$link" ] || { echo "demo: the simulator's terminal did not appear" >&2; exit 1; }
  set_key "$settings" Ports COM1 "$link"
  # The simulated readings go to a log of their own, not into the history
  # of the user's real sensor.
  set_key "$settings" Log Folder "$cache_dir/demo-log"
  [ "$windows" = no ] || cat <<TEXT
Thermometer on the simulated sensor ($link as COM1); settings in $settings
Type simulator commands here, e.g. "temp 30.5", "sensor remove", "sensor return",
"sensor 2 temp 4.5" (with --sensors), "help". Right-click the thermometer for its
menu; Exit there ends the demo.
TEXT
  for adapter in /dev/serial/by-id/*; do
    if [ "$windows" = no ] || [ ! -e "$adapter" ]; then break; fi
    echo "A serial adapter is attached; to use it: bash scripts/run.sh --port $adapter"
    break
  done
fi

if [ "$windows" = no ]; then
  where="the simulated sensor"
  [ "$mode" = sim ] || where=$device
  echo "demo: no display (DISPLAY and WAYLAND_DISPLAY are unset), so the thermometer runs without windows on $where, one reading a line; Ctrl+C ends it"
  run=("$program" --headless --print --settings "$settings")
  [ "$mode" = sim ] || run+=(--port "$device")
else
  run=("$program" --settings "$settings")
fi
status=0
"${run[@]}" || status=$?
exit "$status"
