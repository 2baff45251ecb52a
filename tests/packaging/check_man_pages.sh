#!/usr/bin/env bash
# Holds each man page to its program: every option and every standard-input
# command that `PROGRAM --help` lists is in the page, every item of the menu
# the source builds is in it too, and the page reads right whatever the
# locale: its source is plain ASCII, and rendered with no locale at all (the
# ASCII device) no character falls back to a <name> placeholder such as
# <degree>.
#
# usage: check_man_pages.sh SOURCE_DIR MAN_DIR NAME=PROGRAM[=MENU_SOURCE]...
#   MAN_DIR holds NAME.1 for each NAME; MENU_SOURCE (relative to SOURCE_DIR)
#   is the file whose addAction(tr("…")) calls make the program's menu.
set -euo pipefail

source_dir=$1 man_dir=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The page rendered as a reader sees it; LANG, LC_ALL and the rest unset
# when the first argument is "none".
render() {
  local locale=$1 page=$2
  if [ "$locale" = none ]; then
    env -i PATH=/usr/bin:/bin MANWIDTH=80 man --warnings -l "$page"
  else
    env -i PATH=/usr/bin:/bin MANWIDTH=80 LC_ALL="$locale" man --warnings -l "$page"
  fi
}

for entry in "$@"; do
  IFS='=' read -r name program menu_source <<<"$entry"
  page=$man_dir/$name.1
  echo "== $name: $page"
  [ -f "$page" ] || { fail "$name has no man page at $page"; continue; }

  if grep -nP '[^\x00-\x7F]' "$page" >&2; then
    fail "$name.1 has characters outside ASCII (above); write them as groff escapes, e.g. \\(de"
  fi
  for locale in none C.UTF-8; do
    if ! render "$locale" "$page" >"$work/$name.$locale.txt" 2>"$work/$name.$locale.log"; then
      fail "man -l $name.1 failed with locale $locale: $(cat "$work/$name.$locale.log")"
    fi
    [ ! -s "$work/$name.$locale.log" ] ||
      fail "man warnings for $name.1 with locale $locale: $(cat "$work/$name.$locale.log")"
    if grep -n '<[a-z][a-z -]*>' "$work/$name.$locale.txt" >&2; then
      fail "$name.1 with locale $locale shows a character it cannot render as <name> (above)"
    fi
  done
  text=$work/$name.C.UTF-8.txt

  help=$("$program" --help)
  # Options: the lines of --help that start with two spaces and "--".
  mapfile -t options < <(grep -oP '^ {2}\K--[a-z][a-z0-9-]*' <<<"$help")
  [ ${#options[@]} -gt 0 ] || fail "$name --help lists no options"
  for option in "${options[@]}"; do
    grep -qP -- "(^|[^a-z0-9-])\Q$option\E([^a-z0-9-]|$)" "$text" ||
      fail "$name.1 does not mention $option, which --help lists"
  done
  # Commands: the lines after "Commands on standard input" that start with
  # two spaces and a word; a word in lower case after it is a sub-command,
  # and a|b lists two.
  mapfile -t commands < <(sed -n '/^Commands on standard input/,$p' <<<"$help" |
    grep -oP '^ {2}\K[a-z][a-z0-9-]*( [a-z][a-z0-9|-]*)?')
  for command in "${commands[@]}"; do
    word=${command%% *}
    subs=${command#"$word"}
    if [ -z "$subs" ]; then
      grep -qP "^ +\Q$word\E( |$)" "$text" ||
        fail "$name.1 does not list the command '$word', which --help lists"
      continue
    fi
    IFS='|' read -r -a alternatives <<<"${subs# }"
    for alternative in "${alternatives[@]}"; do
      grep -qP "^ +\Q$word\E [^\n]*\b\Q$alternative\E\b" "$text" ||
        fail "$name.1 does not list the command '$word $alternative', which --help lists"
    done
  done
  echo "${#options[@]} options and ${#commands[@]} commands of --help are in the page"

  if [ -n "${menu_source:-}" ]; then
    mapfile -t items < <(grep -oP 'addAction\(tr\("\K[^"]+' "$source_dir/$menu_source")
    [ ${#items[@]} -gt 0 ] || fail "no menu items found in $menu_source"
    for item in "${items[@]}"; do
      item=${item//&/}  # the mnemonic's mark is no part of the name
      grep -qF -- "$item" "$text" || fail "$name.1 does not name the menu item '$item'"
    done
    echo "${#items[@]} menu items of $menu_source are in the page"
  fi
done

[ "$failures" -eq 0 ] || { echo "$failures failures" >&2; exit 1; }
