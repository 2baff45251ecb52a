#!/usr/bin/env bash
# The station program as its users run it, over ds18b20-sim behind a
# pseudo-terminal at each echo latency, for SECONDS each: readings printed,
# the mean and longest gap between them once the first came, and readings
# other than the simulated 21.5 °C (there must be none). A noisy line (1 % of
# echoes replaced by random bytes) up to 32 ms, a clean one behind slow links.
#
#   bench/station_latency.sh BUILD_DIR [SECONDS, default 60]
set -euo pipefail
build=${1:?usage: station_latency.sh BUILD_DIR [SECONDS]}
seconds=${2:-60}
station=$build/station/ds18b20-station
sim=$build/sim/ds18b20-sim

one() {  # latency, noise
  local work sim_pid
  work=$(mktemp -d)
  mkdir -p "$work/runtime"
  chmod 700 "$work/runtime"
  "$sim" --link "$work/tty" --temp 21.5 --latency-ms "$1" --noise "$2" </dev/null \
    >"$work/sim.log" 2>&1 &
  sim_pid=$!
  for _ in $(seq 50); do [ -e "$work/tty" ] && break; sleep 0.1; done
  printf '[General]\nCOM port=1\nUI-View Path=\n[Ports]\nCOM1=%s/tty\n[Log]\nFolder=%s/log\n' \
    "$work" "$work" >"$work/settings.ini"
  HOME=$work XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state \
    XDG_RUNTIME_DIR=$work/runtime timeout "$seconds" \
    "$station" --settings "$work/settings.ini" --print >"$work/out" 2>"$work/log" || true
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  python3 - "$1" "$2" "$work/out" <<'PY'
import datetime, sys
latency, noise, path = sys.argv[1:4]
rows = [line.split() for line in open(path)]
times = [datetime.datetime.fromisoformat(r[0]) for r in rows]
gaps = [(b - a).total_seconds() for a, b in zip(times, times[1:])]
wrong = sum(1 for r in rows if r[1] != "21.5000")
mean = f"{sum(gaps) / len(gaps):.2f}" if gaps else "-"
longest = f"{max(gaps):.0f}" if gaps else "-"
print(f"| {latency} ms | {float(noise) * 100:g} % | {len(rows)} | {mean} | {longest} | {wrong} |")
PY
  rm -rf "$work"
}

echo "# ds18b20-station over ds18b20-sim, $seconds s each, $(date -u +%Y-%m-%d), $(nproc) cores"
echo
echo "| latency | echoes damaged | readings | mean gap, s | longest gap, s | wrong |"
echo "|---|---|---|---|---|---|"
for latency in 0 16 32; do one "$latency" 0.01; done
for latency in 50 80 100 200 400 800; do one "$latency" 0; done
