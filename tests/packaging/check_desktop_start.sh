#!/usr/bin/env bash
# Starts the packaged program the way the desktop does, from its desktop
# entry's Exec line, as an ordinary user whose program directory is not
# writable, on a virtual X display. It must come up and take its settings from
# ~/.config/ds18b20-thermometer/: the window opens at the position stored
# there, and nothing is written beside the program. Its WM_CLASS must be the
# desktop entry's StartupWMClass, or docks show it apart from its launcher.
#
# usage: check_desktop_start.sh DEB_DIR APP_ID
set -euo pipefail

deb_dir=$1
app_id=$2

debs=("$deb_dir"/*.deb)
[ -f "${debs[0]}" ] || {
  echo "FAIL: no .deb in $deb_dir (the package test builds it)" >&2
  exit 1
}

# A scratch root every user can read, outside the build tree (whose parents
# an ordinary user may not be able to enter).
scratch=$(mktemp -d /tmp/ds18b20-desktop-start.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
root=$scratch/root
# The desktop program with the station package it depends on.
for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$root"; done
home=$scratch/home
config=$home/.config/ds18b20-thermometer
mkdir -p "$config"
# No port, so no error box stands in front; a position no default has.
printf '[General]\r\nLeft=300\r\nTop=200\r\nCOM port=0\r\nOn Top=0\r\n' >"$config/DS18B20.INI"

desktop=$root/usr/share/applications/$app_id.desktop
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
startup_wm_class=$(sed -n 's/^StartupWMClass=//p' "$desktop")
read -r -a command <<<"$exec_line"

run_as=()
if [ "$(id -u)" -eq 0 ]; then
  # root can write everywhere; the desktop's user cannot write /usr/bin.
  chown -R nobody:nogroup "$home"
  run_as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
else
  chmod a-w "$root/usr/bin"
  trap 'chmod u+w "$root/usr/bin"; rm -rf "$scratch"' EXIT
fi

cat >"$scratch/inner.sh" <<'EOF'
set -euo pipefail
"$@" >"$HOME/program.log" 2>&1 &
pid=$!
stop() { kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }
trap stop EXIT
window=$(timeout 60 xdotool search --sync --onlyvisible --pid "$pid" 2>/dev/null | head -n 1) || true
if [ -z "$window" ]; then
  echo "FAIL: no window of the program appeared" >&2
  cat "$HOME/program.log" >&2
  exit 1
fi
# Wait until the window stands where the settings put it, or give up.
for _ in $(seq 300); do
  info=$(xwininfo -id "$window")
  x=$(awk -F: '/Absolute upper-left X/ {gsub(/ /, "", $2); print $2}' <<<"$info")
  y=$(awk -F: '/Absolute upper-left Y/ {gsub(/ /, "", $2); print $2}' <<<"$info")
  [ "$x" = 300 ] && [ "$y" = 200 ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.2
done
if ! kill -0 "$pid" 2>/dev/null; then
  echo "FAIL: the program ended by itself" >&2
  cat "$HOME/program.log" >&2
  exit 1
fi
if [ "$x" != 300 ] || [ "$y" != 200 ]; then
  echo "FAIL: the window stands at $x,$y, not at 300,200 from ~/.config/ds18b20-thermometer/DS18B20.INI" >&2
  exit 1
fi
echo "window $window at $x,$y"
# WM_CLASS(STRING) = "instance", "class": docks compare the class.
wm_class=$(xprop -id "$window" WM_CLASS | sed -n 's/^WM_CLASS(STRING) = "[^"]*", "\([^"]*\)"$/\1/p')
if [ "$wm_class" != "$STARTUP_WM_CLASS" ]; then
  echo "FAIL: the window's WM_CLASS class is '$wm_class', the desktop entry's StartupWMClass '$STARTUP_WM_CLASS'" >&2
  exit 1
fi
echo "WM_CLASS class $wm_class, as the desktop entry says"
EOF

echo "== starting '$exec_line' from $app_id.desktop"
status=0
"${run_as[@]}" env -i HOME="$home" PATH="$root/usr/bin:/usr/bin:/bin" LANG=C.UTF-8 \
  STARTUP_WM_CLASS="$startup_wm_class" \
  xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" bash "$scratch/inner.sh" "${command[@]}" ||
  status=$?

stray=$(find "$root/usr/bin" -mindepth 1 ! -name ds18b20-thermometer ! -name ds18b20-sim ! -name ds18b20-station)
if [ -n "$stray" ]; then
  echo "FAIL: files appeared beside the program: $stray" >&2
  status=1
fi
[ "$status" -eq 0 ] && echo "the installed program starts from its desktop entry"
exit "$status"
