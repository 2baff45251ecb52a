#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (every library instrumented, under
# AddressSanitizer and UndefinedBehaviorSanitizer) in build-fuzz/ and runs each
# for the given number of seconds (default 60), starting from the seed corpus
# in tests/fuzz/corpus/<target>/. New inputs found go to build-fuzz/corpus/,
# never into the committed seeds. A crash stops the script with the input
# saved as build-fuzz/crash-<target>-*; turn it into a regression test.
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
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="$instrument" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DTHERMO_BUILD_TESTS=OFF -DTHERMO_FUZZ=ON >/dev/null
cmake --build "$dir" --target "${targets[@]}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for target in "${targets[@]}"; do
  seeds=tests/fuzz/corpus/${target#fuzz_}
  found=$dir/corpus/${target#fuzz_}
  mkdir -p "$found"
  echo "== $target: ${seconds}s =="
  if ! "$dir/tests/fuzz/$target" "$found" "$seeds" -max_total_time="$seconds" -seed="$seed" \
      -max_len=16384 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$dir/crash-$target-" 2>"$dir/$target.log"; then
    tail -n 60 "$dir/$target.log"
    echo "!! $target failed; input saved as $dir/crash-$target-*"
    status=1
  else
    grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units|stat::peak_rss_mb)' "$dir/$target.log" || true
  fi
done
exit $status
