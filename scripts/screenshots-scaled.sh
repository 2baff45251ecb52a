#!/usr/bin/env bash
# Takes the windows' pictures at the scale factors 1, 1.5 and 2, in a light
# and a dark theme, into docs/screenshots/scaled/ (NAME-xSCALE-THEME.png).
# They are drawn offscreen by the widget suite's disabled case
# Screenshots.*, so no X server is needed; the real-window pictures are
# scripts/screenshots.sh's.
#
#   bash scripts/screenshots-scaled.sh [BUILD_DIR]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=docs/screenshots/scaled
cmake --build "$build" --target test_ui >/dev/null
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/config" "$scratch/data" "$scratch/state" "$scratch/runtime" "$out"
chmod 700 "$scratch/runtime"
for scale in 1 1.5 2; do
  for theme in light dark; do
    HOME=$scratch XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data \
      XDG_STATE_HOME=$scratch/state XDG_RUNTIME_DIR=$scratch/runtime \
      QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=$scale THERMO_SCREENSHOT_THEME=$theme \
      THERMO_SCREENSHOTS=$PWD/$out LANG=C.UTF-8 \
      "$build/tests/ui/test_ui" --gtest_also_run_disabled_tests \
      --gtest_filter='Screenshots.*' >/dev/null
  done
done
ls "$out"
