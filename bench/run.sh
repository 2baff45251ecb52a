#!/usr/bin/env bash
# The benchmarks, in one command: builds in release mode (build-bench-release/, or
# $THERMO_BENCH_BUILD_DIR), then prints the tables:
#   1. bus time against its floor, readings in the cycle's rhythm behind slow
#      links, system calls per reading (strace), and CPU per reading beside
#      digitemp and owserver/owread on the same simulator, peers started
#      directly and timed by wait4() over [seconds];
#   2. the running program's CPU share and UI-thread answer times, with the
#      sensor answering and with the adapter silent;
#   3. start-up to the window and to the first reading, and peak memory;
#   4. the history window opened over a year of logs: time and memory;
#   5. a day of the log read back over hostile month files: time and memory;
#   6. the station program behind noisy and slow links: readings and their gaps;
#   7. the whole station program's CPU and system calls per reading, beside
#      digitemp and owserver/owread, with echoes per burst and one by one;
#   8. (printed after 1) the cycle with 1, 2, 4 and 8 sensors at 0, 8 and
#      16 ms of latency: bus time, seconds and CPU per cycle, beside digitemp
#      reading the same sensors.
# The program runs under its own Xvfb display and D-Bus session.
#
#   bench/run.sh [seconds per CPU case, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh bench

seconds=${1:-60}
dir=${THERMO_BENCH_BUILD_DIR:-build-bench-release}
# Warnings are not errors here: GCC 12 at -O3 reports a false -Wrestrict in
# std::string code that the checked builds (-O2) do not.
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTHERMO_WERROR=OFF \
  -DTHERMO_BUILD_TESTS=OFF >/dev/null
cmake --build "$dir" -j 3 --target ds18b20-sim ds18b20-thermometer ds18b20-station bench_bus \
  bench_xping bench_history bench_log_files bench_sensors >/dev/null

echo "# Benchmarks, $(date -u +%Y-%m-%d), $(nproc) cores, $(uname -r)"
"$dir/bench/bench_bus" "$dir/sim/ds18b20-sim" "$seconds"
"$dir/bench/bench_sensors" "$dir/sim/ds18b20-sim" "$((seconds / 6 > 5 ? seconds / 6 : 5))"
env -u DISPLAY -u DBUS_SESSION_BUS_ADDRESS \
  xvfb-run -a -s "-screen 0 1024x768x24" \
  dbus-run-session -- python3 bench/program_bench.py \
  "$dir/ui/ds18b20-thermometer" "$dir/sim/ds18b20-sim" "$dir/bench/bench_xping" "$seconds"
env -u DISPLAY QT_QPA_PLATFORM=offscreen "$dir/bench/bench_history" 2>/dev/null
"$dir/bench/bench_log_files"
bash bench/station_latency.sh "$dir" "$seconds"
python3 bench/station_cost.py "$dir" "$seconds"
