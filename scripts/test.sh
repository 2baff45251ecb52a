#!/usr/bin/env bash
# Installs what is missing, then, in this order and stopping at the first
# failure:
#   1. builds everything with warnings as errors (build/),
#   2. runs every test through CTest,
#   3. builds everything again under AddressSanitizer and
#      UndefinedBehaviorSanitizer (build-asan/),
#   4. runs every test there,
#   5. builds the libFuzzer targets with clang and runs each for 60 s
#      (build-fuzz/, scripts/fuzz.sh).
# Each stage says how long it takes on a slow machine (2 cores) and a fast
# one (15 cores) and how long it took. The tests start their own X server and
# session bus and do not depend on the caller's desktop or locale.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh test

jobs=$(nproc)
started=$SECONDS
stage_start=$SECONDS
stage() {  # number, what, duration on 2 cores, on 15 cores
  stage_start=$SECONDS
  echo
  echo "== [$1/5] $2 (about $3 on 2 cores, $4 on 15 cores; this machine has $jobs)"
}
stage_done() {
  echo "== done in $((SECONDS - stage_start)) s"
}

configure() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTHERMO_WERROR=ON \
    -DTHERMO_BUILD_TESTS=ON "$@" >/dev/null
}
run_tests() {
  # The tests that need a display or a session bus start their own (Xvfb,
  # dbus-run-session); nothing here depends on the caller's desktop.
  (cd "$1" && env -u DISPLAY -u DBUS_SESSION_BUS_ADDRESS \
    ctest --output-on-failure -j "$jobs" --timeout 600)
}

stage 1 "build with warnings as errors in build/" "6 min" "2 min"
configure build
cmake --build build -j "$jobs"
stage_done

stage 2 "every test" "1 min" "1 min"
run_tests build
stage_done

stage 3 "build under AddressSanitizer + UndefinedBehaviorSanitizer in build-asan/" "12 min" "3 min"
configure build-asan -DTHERMO_SANITIZE=ON
cmake --build build-asan -j "$jobs"
stage_done

stage 4 "every test under the sanitizers" "2 min" "1 min"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_tests build-asan
stage_done

stage 5 "fuzzing: three libFuzzer targets, 60 s each, after their clang build" "4 min" "3.5 min"
bash scripts/fuzz.sh 60
stage_done

echo
echo "== all tests passed in $(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s"
