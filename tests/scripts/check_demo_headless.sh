#!/usr/bin/env bash
# scripts/demo.sh (what scripts/run.sh ends in) where there is no display, as
# over ssh or on a Pi without a screen: it says so in one line, and then the
# program runs without windows on the simulated sensor, its banner first,
# printing readings; SIGINT ends it all, the simulator too. The simulated
# readings go to the demo's own log, not into the user's history. With
# --sensors 2 each sensor's reading is printed; a count out of range is
# refused before anything starts.
# usage: check_demo_headless.sh SOURCE_DIR BUILD_DIR
set -euo pipefail

source_dir=$1 build_dir=$2
work=$(mktemp -d)
demo_pid=""
cleanup() {
  if [ -n "$demo_pid" ]; then kill -KILL -- "-$demo_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  echo "--- output" >&2
  cat "$work/out" >&2
  exit 1
}

mkdir -p "$work/home"
# A session of its own, so that the whole group can be signalled as a
# terminal's Ctrl+C does.
start_demo() {  # demo options...
  env -i PATH=/usr/bin:/bin HOME="$work/home" LANG=C.UTF-8 \
    setsid bash "$source_dir/scripts/demo.sh" --build "$build_dir" "$@" </dev/null >"$work/out" 2>&1 &
  demo_pid=$!
}
end_demo() {
  kill -INT -- "-$demo_pid"
  for _ in $(seq 50); do
    kill -0 "$demo_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$demo_pid" 2>/dev/null && fail "still running 5 s after SIGINT"
  wait "$demo_pid" || fail "the demo ended with status $?"
  demo_pid=""
}
start_demo

deadline=$((SECONDS + 30))
reading='^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}[+-][0-9]{2}:[0-9]{2} 21\.5000 [0-9A-F]{12}$'
until grep -qE "$reading" "$work/out"; do
  [ "$SECONDS" -lt "$deadline" ] || fail "no reading printed within 30 s"
  kill -0 "$demo_pid" 2>/dev/null || fail "the demo ended by itself"
  sleep 0.2
done

first=$(sed -n 1p "$work/out")
second=$(sed -n 2p "$work/out")
[[ $first == "demo: no display "*"without windows"* ]] || fail "the first line does not say why: $first"
[[ $second == "<6>ds18b20-thermometer "*" without windows; settings "* ]] ||
  fail "the program's banner does not come next: $second"

end_demo
grep -q '^<6>shut down: port released$' "$work/out" || fail "the program did not shut down cleanly"
# The simulated readings are kept apart from the real sensor's history.
compgen -G "$work/home/.cache/ds18b20-thermometer/demo-log/*.csv" >/dev/null ||
  fail "no temperature log in the demo's own folder"
[ ! -e "$work/home/.local/share/ds18b20-thermometer" ] ||
  fail "the simulated readings went into the user's temperature log"
readings=$(grep -cE "$reading" "$work/out")

status=0
env -i PATH=/usr/bin:/bin HOME="$work/home" bash "$source_dir/scripts/demo.sh" \
  --build "$build_dir" --sensors 9 >"$work/out" 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "--sensors 9 ended with status $status, not 2"
grep -q "^demo: --sensors takes a number from 1 to 8, not '9'$" "$work/out" ||
  fail "--sensors 9 is not refused in words"

start_demo --sensors 2
second_sensor=${reading/21\\.5000/22\\.0000}
deadline=$((SECONDS + 30))
until grep -qE "$reading" "$work/out" && grep -qE "$second_sensor" "$work/out"; do
  [ "$SECONDS" -lt "$deadline" ] || fail "--sensors 2: not both sensors' readings within 30 s"
  kill -0 "$demo_pid" 2>/dev/null || fail "--sensors 2: the demo ended by itself"
  sleep 0.2
done
end_demo
echo "ok: $readings readings printed; two sensors with --sensors 2"
