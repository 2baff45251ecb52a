#!/usr/bin/env bash
# Renders the program's icon from its SVG into the PNG sizes of the hicolor
# icon theme. The PNGs are committed, so a build needs no SVG renderer; run
# this again after changing the SVG (needs rsvg-convert, package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/.."

id=io.github.ds18b20_thermometer
svg=packaging/icons/$id.svg
out=packaging/icons/hicolor

command -v rsvg-convert >/dev/null || {
  echo "rsvg-convert is missing: apt-get install librsvg2-bin" >&2
  exit 1
}

for size in 16 22 24 32 48 64 128 256; do
  dir=$out/${size}x${size}/apps
  mkdir -p "$dir"
  rsvg-convert --width "$size" --height "$size" --keep-aspect-ratio \
    --format png --output "$dir/$id.png" "$svg"
  echo "$dir/$id.png"
done
