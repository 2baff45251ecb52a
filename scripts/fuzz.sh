#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (every library instrumented, under
# AddressSanitizer and UndefinedBehaviorSanitizer) in build-fuzz/ and runs each
# for the given number of seconds (default 60), starting from the seed corpus
# in tests/fuzz/corpus/<target>/. New inputs found go to build-fuzz/corpus/,
# never into the committed seeds. A crash stops the script with the input
# saved as build-fuzz/crash-<target>-*; turn it into a regression test.
#
# While a target runs, a line every 10 s says how far it is and what libFuzzer
# last reported (inputs tried, coverage).
#
#   scripts/fuzz.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
# A fixed seed by default, so that a run in CI explores what the last one did;
# THERMO_FUZZ_SEED=0 lets libFuzzer pick one for a longer hunt.
seed=${THERMO_FUZZ_SEED:-1}
dir=${THERMO_FUZZ_BUILD_DIR:-build-fuzz}
targets=(fuzz_integer_text fuzz_settings_load fuzz_link_echoes)

instrument="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
echo "-- fuzz: building ${#targets[@]} targets with clang in $dir/ (a few minutes the first time, seconds after)"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="$instrument" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DTHERMO_BUILD_TESTS=OFF -DTHERMO_FUZZ=ON >/dev/null
cmake --build "$dir" --target "${targets[@]}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The fuzzer's last status line, in short: inputs tried, coverage, corpus.
last_status() {
  grep -a -E '^#[0-9]+' "$1" 2>/dev/null | tail -n 1 | awk '{
    out = substr($1, 2) " inputs"
    for (i = 2; i < NF; i++) {
      if ($i == "cov:") out = out ", coverage " $(i + 1)
      if ($i == "corp:") out = out ", corpus " $(i + 1)
      if ($i == "exec/s:") out = out ", " $(i + 1) " per second"
    }
    print out
  }' || true
}

pid=""
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null || true' EXIT
status=0
for target in "${targets[@]}"; do
  seeds=tests/fuzz/corpus/${target#fuzz_}
  found=$dir/corpus/${target#fuzz_}
  log=$dir/$target.log
  mkdir -p "$found"
  echo "-- fuzz: $target for ${seconds} s"
  "$dir/tests/fuzz/$target" "$found" "$seeds" -max_total_time="$seconds" -seed="$seed" \
    -max_len=16384 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$dir/crash-$target-" 2>"$log" &
  pid=$!
  started=$SECONDS
  next_report=$((started + 10))
  while kill -0 "$pid" 2>/dev/null; do
    sleep 1
    if [ "$SECONDS" -ge "$next_report" ] && kill -0 "$pid" 2>/dev/null; then
      now=$(last_status "$log")
      echo "   $target: $((SECONDS - started))/${seconds} s: ${now:-loading the seeds}"
      next_report=$((next_report + 10))
    fi
  done
  if ! wait "$pid"; then
    tail -n 60 "$log"
    echo "!! $target failed; input saved as $dir/crash-$target-*"
    status=1
  else
    grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || true
  fi
done
exit $status
