#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it. With no serial
# adapter attached (or with --sim) it starts the simulated sensor on a
# pseudo-terminal and points the program's COM1 at it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"

exec bash scripts/demo.sh "$@"
