# shellcheck shell=bash
# Holds a run to leaving the user's home as it found it: every file, folder
# and link under $HOME with its size and modification time, listed before
# and compared after. Sourced by scripts/test.sh.
#
# Left out:
#  - this source tree with its build folders, when it lies under $HOME: the
#    build writes there by design;
#  - $HOME/.cache: compilers, Mesa and fontconfig keep caches there that
#    change with every run and hold nothing of the user's (the tests
#    themselves get their own cache folder).

# Lists $HOME into FILE. Usage: home_snapshot FILE
home_snapshot() {
  local tree
  tree=$(pwd -P)
  find "$HOME" \( -path "$tree" -o -path "$HOME/.cache" \) -prune \
    -o -printf '%y %s %T@ %p\n' 2>/dev/null | LC_ALL=C sort -k4 >"$1"
}

# Fails, naming what changed, when $HOME differs from the list in BEFORE.
# Usage: home_compare BEFORE
home_compare() {
  local before=$1 after changes
  after=$(mktemp)
  home_snapshot "$after"
  changes=$(diff "$before" "$after" | grep '^[<>]' || true)
  rm -f "$after"
  if [ -n "$changes" ]; then
    echo "FAIL: the run changed files under $HOME (< before, > after):" >&2
    echo "$changes" >&2
    return 1
  fi
  echo "nothing under $HOME changed"
}
