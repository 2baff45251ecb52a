#!/usr/bin/env bash
# Checks the desktop metadata as the build produces it, without the programs:
# the desktop entry and the metainfo pass the desktop's own validators and
# name each other and the icon, every icon size exists as a PNG of that size,
# and the man pages render without a warning.
#
# usage: check_metadata.sh SOURCE_DIR BUILD_DIR APP_ID VERSION
set -euo pipefail

src=$1
build=$2
app_id=$3
version=$4

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

desktop=$src/packaging/$app_id.desktop
metainfo=$build/packaging/$app_id.metainfo.xml

echo "== $desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the desktop entry"
grep -qx "Icon=$app_id" "$desktop" || fail "desktop entry's icon is not $app_id"
grep -qx "Exec=ds18b20-thermometer" "$desktop" || fail "desktop entry does not start ds18b20-thermometer"
# Docks match a window to its launcher by the window's WM_CLASS, which Qt
# takes from the program's name (the package test reads it off the window).
grep -qx "StartupWMClass=ds18b20-thermometer" "$desktop" ||
  fail "desktop entry has no StartupWMClass=ds18b20-thermometer"

echo "== $metainfo"
appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli rejects the metainfo"
grep -qF "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
  fail "metainfo does not launch $app_id.desktop"
grep -qF "<release version=\"$version\"" "$metainfo" || fail "metainfo has no release $version"
grep -qF "<project_license>MIT</project_license>" "$metainfo" || fail "metainfo has no project_license MIT"
grep -qF '<url type="homepage">' "$metainfo" || fail "metainfo has no homepage URL"

echo "== icons"
for s in 16 22 24 32 48 64 128 256; do
  png=$src/packaging/icons/hicolor/${s}x${s}/apps/$app_id.png
  if [ ! -f "$png" ]; then
    fail "missing $png (run scripts/render-icons.sh)"
  elif ! file -b "$png" | grep -q "PNG image data, $s x $s,"; then
    fail "$png is not a $s x $s PNG: $(file -b "$png")"
  fi
done
# The committed PNGs must come from the committed SVG: a fresh render of the
# largest size has the same pixels.
if command -v rsvg-convert >/dev/null; then
  svg=$src/packaging/icons/$app_id.svg
  rsvg-convert --width 256 --height 256 --format png --output "$tmp/fresh.png" "$svg" ||
    fail "the SVG icon does not render"
  cmp -s "$tmp/fresh.png" "$src/packaging/icons/hicolor/256x256/apps/$app_id.png" ||
    fail "the 256 px PNG differs from a fresh render of the SVG (run scripts/render-icons.sh)"
fi

for page in ds18b20-thermometer ds18b20-sim; do
  man_page=$build/packaging/$page.1
  echo "== $man_page"
  groff -man -ww -z "$man_page" 2>"$tmp/groff.log" || fail "groff failed on $page.1"
  [ ! -s "$tmp/groff.log" ] || fail "groff warnings in $page.1: $(cat "$tmp/groff.log")"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$man_page" 2>&1 >/dev/null) ||
    fail "man -l $page.1 failed"
  [ -z "$warnings" ] || fail "man warnings in $page.1: $warnings"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "metadata checks passed"
