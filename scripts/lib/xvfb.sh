# shellcheck shell=bash
# The private X session the scripts that run the program's real windows work
# in (tests/ui/check_real_window.sh, tests/ui/check_accessibility_tree.sh,
# scripts/screenshots.sh): a D-Bus session of their own, a scratch folder,
# their background processes ended at exit, Xvfb on a free display, a window
# manager and a tray, and a wait for what they are to show.
# Sourced, not run; the sourcing script defines `fail MESSAGE`.

# Runs the calling script again inside a D-Bus session bus of its own, so
# nothing depends on the caller's desktop. Usage: own_dbus_session "$0" "$@"
own_dbus_session() {
  if [ -z "${THERMO_IN_DBUS_SESSION:-}" ]; then
    THERMO_IN_DBUS_SESSION=1 exec dbus-run-session -- bash "$@"
  fi
}

# $work, a scratch folder, and $pids, the background processes to end; both
# are cleaned up when the script exits. Everything started from here on gets
# a home, config, data, state, cache and runtime folder inside $work, so the
# program never reads or writes the user's own settings or temperature log.
start_scratch() {
  work=$(mktemp -d)
  pids=()
  trap end_scratch EXIT
  export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
  export XDG_STATE_HOME=$work/home/.local/state XDG_CACHE_HOME=$work/home/.cache
  export XDG_RUNTIME_DIR=$work/runtime
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
}

end_scratch() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}

# Xvfb on the first free display number, its output to LOG (default none);
# DISPLAY names it from here on. Usage: start_xvfb [LOG]
# shellcheck disable=SC2120  # LOG is optional
start_xvfb() {
  local log=${1:-/dev/null} deadline=$((SECONDS + 20))
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$log" 2>&1 &
  pids+=($!)
  until test -s "$work/display"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "timed out after 20s waiting for Xvfb's display number"
    sleep 0.1
  done
  DISPLAY=":$(head -n1 "$work/display")"
  export DISPLAY
  unset WAYLAND_DISPLAY
}

# openbox and a tray (trayer) at the screen's bottom right, as a desktop the
# program's users have; their output to files in LOG_DIR (default none).
# Usage: start_desktop [LOG_DIR]
# shellcheck disable=SC2120  # LOG_DIR is optional
start_desktop() {
  local dir=${1:-} tool wm_log=/dev/null tray_log=/dev/null
  for tool in openbox trayer; do
    command -v "$tool" >/dev/null || fail "$tool is missing: bash scripts/install-deps.sh test"
  done
  if [ -n "$dir" ]; then wm_log=$dir/openbox.log tray_log=$dir/trayer.log; fi
  openbox >"$wm_log" 2>&1 &
  pids+=($!)
  sleep 0.5
  trayer --edge bottom --align right --widthtype pixel --width 120 --heighttype pixel --height 28 \
    --SetDockType true --transparent false --tint 0xdddddd >"$tray_log" 2>&1 &
  pids+=($!)
}

# Runs COMMAND every 0.1 s until it succeeds; fails after SECONDS, saying
# what it waited for and what the command saw last, if it left that in
# $seen. Usage: wait_for SECONDS WHAT COMMAND...
seen=""
wait_for() {
  local seconds=$1 what=$2; shift 2
  local deadline=$((SECONDS + seconds))
  seen="nothing yet"
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] ||
      fail "timed out after ${seconds}s waiting for $what; last seen: $seen"
    sleep 0.1
  done
}
