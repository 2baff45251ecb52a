#!/usr/bin/env bash
# Installs what building and running need (no test tools), builds the program
# and the simulator, and starts the program. With no adapter named it starts
# the simulated sensor on a pseudo-terminal and points the program's COM1 at
# it; --port DEVICE uses a real adapter (see scripts/demo.sh --help).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh run
# A new build tree leaves the tests out (their tools come with
# scripts/test.sh); one that scripts/test.sh configured keeps them.
tests=()
[ -f build/CMakeCache.txt ] || tests=(-DTHERMO_BUILD_TESTS=OFF)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${tests[@]}" >/dev/null
cmake --build build --target ds18b20-thermometer ds18b20-sim

exec bash scripts/demo.sh "$@"
