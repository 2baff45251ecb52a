#!/usr/bin/env bash
# Installs what is missing, then, in this order and stopping at the first
# failure:
#   1. checks the formatting of the C++ sources and the shell scripts
#      (scripts/check.sh --lint),
#   2. builds everything with warnings as errors (build/),
#   3. runs every test through CTest,
#   4. builds everything again under AddressSanitizer and
#      UndefinedBehaviorSanitizer (build-asan/),
#   5. runs every test there,
#   6. builds the libFuzzer targets with clang and runs each for 60 s
#      (build-fuzz/, scripts/fuzz.sh),
#   7. checks that nothing under $HOME changed (scripts/lib/home_check.sh).
# Each stage announces itself and says how long it took; the end is a table
# of the stages and their times (scripts/stage-times.sh makes the same table
# from a saved log). The tests start their own X server and session bus and
# do not depend on the caller's desktop or locale.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=lib/home_check.sh
source scripts/lib/home_check.sh

home_before=$(mktemp)
trap 'rm -f "$home_before"' EXIT
# Before anything is installed: the whole run is held to it.
home_snapshot "$home_before"

bash scripts/install-deps.sh test

jobs=$(nproc)
started=$SECONDS
stage_start=$SECONDS
stages=7
stage_number=0 stage_what=""
times=()
stage() {  # number, what
  stage_start=$SECONDS stage_number=$1 stage_what=$2
  echo
  echo "== [$1/$stages] $2 (this machine has $jobs cores)"
}
stage_done() {
  local took=$((SECONDS - stage_start))
  echo "== done in $took s"
  times+=("| $stage_number | $stage_what | $((took / 60)) min $((took % 60)) s |")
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

stage 1 "formatting and shell scripts"
bash scripts/check.sh --lint
stage_done

stage 2 "build with warnings as errors in build/"
configure build
cmake --build build -j "$jobs"
stage_done

stage 3 "every test"
run_tests build
stage_done

stage 4 "build under AddressSanitizer + UndefinedBehaviorSanitizer in build-asan/"
configure build-asan -DTHERMO_SANITIZE=ON
cmake --build build-asan -j "$jobs"
stage_done

stage 5 "every test under the sanitizers"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_tests build-asan
stage_done

stage 6 "fuzzing: three libFuzzer targets, 60 s each, after their clang build"
bash scripts/fuzz.sh 60
stage_done

stage 7 "nothing under \$HOME changed"
home_compare "$home_before"
stage_done

echo
echo "| stage | what | took |"
echo "|---|---|---|"
printf '%s\n' "${times[@]}"
echo
echo "== all tests passed in $(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s"
