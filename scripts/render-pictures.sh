#!/usr/bin/env bash
# Redraws the two adapter circuit pictures: writes the SVG sources from
# ui/assets/draw_adapters.py, renders them at 750 x 270 with rsvg-convert
# (DejaVu Sans) and encodes them as baseline greyscale JPEGs with cjpeg into
# ui/assets/adapter1.jpg and adapter2.jpg. The build embeds the JPEGs as they
# are committed; run this after changing the drawing and commit the results.
set -euo pipefail
cd "$(dirname "$0")/.."

assets=ui/assets
width=750
height=270

for tool in python3 rsvg-convert cjpeg; do
  command -v "$tool" >/dev/null || {
    echo "render-pictures: $tool is missing (run scripts/install-deps.sh)" >&2
    exit 1
  }
done
fc-list "DejaVu Sans" | grep -q . || {
  echo "render-pictures: the DejaVu Sans font is missing (fonts-dejavu-core)" >&2
  exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 "$assets/draw_adapters.py" "$assets"
for n in 1 2; do
  rsvg-convert --background-color=white --width=$width --height=$height \
    --output="$work/adapter$n.png" "$assets/adapter$n.svg"
  python3 scripts/png_to_pgm.py "$work/adapter$n.png" "$work/adapter$n.pgm"
  # Baseline (not progressive) on purpose: it is the form every decoder reads.
  cjpeg -quality 95 -baseline -optimize -outfile "$work/adapter$n.jpg" "$work/adapter$n.pgm"
  mv "$work/adapter$n.jpg" "$assets/adapter$n.jpg"
  echo "wrote $assets/adapter$n.jpg ($(stat -c %s "$assets/adapter$n.jpg") bytes)"
done
