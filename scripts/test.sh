#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, runs every test
# through CTest, then builds and runs them once more under AddressSanitizer
# and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTHERMO_WERROR=ON "$@"
  cmake --build "$dir" -j "$jobs"
  # The tests that need a display or a session bus start their own (Xvfb,
  # dbus-run-session); nothing here depends on the caller's desktop.
  (cd "$dir" && env -u DISPLAY -u DBUS_SESSION_BUS_ADDRESS ctest --output-on-failure -j "$jobs" --timeout 600)
}

echo "== build and test =="
run_suite build
echo "== build and test with AddressSanitizer + UndefinedBehaviorSanitizer =="
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build-asan -DTHERMO_SANITIZE=ON
echo "== fuzzing, 60 s per target ==" && bash scripts/fuzz.sh 60
echo "== all tests passed =="
