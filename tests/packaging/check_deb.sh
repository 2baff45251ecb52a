#!/usr/bin/env bash
# Builds the Debian package from a build tree, unpacks it into a scratch root
# and checks what a user gets from it: the files in their places, a desktop
# entry and metainfo that the desktop's own validators accept and that agree
# with each other, icons of the sizes their folders claim, a man page that
# renders without warnings, a dependency list that covers every library
# the programs load, and no error or warning from lintian, Debian's own
# package checker.
#
# usage: check_deb.sh BUILD_DIR WORK_DIR APP_ID VERSION
set -euo pipefail

build_dir=$1
work=$2
app_id=$3
version=$4

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

rm -rf "$work"
mkdir -p "$work"

echo "== building the package"
cpack --config "$build_dir/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack could not build the package" >&2
  exit 1
}
debs=("$work"/out/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  cat "$work/cpack.log" >&2
  echo "FAIL: expected exactly one .deb in $work/out, found: ${debs[*]}" >&2
  exit 1
fi
deb=${debs[0]}
echo "$deb"

root=$work/root
dpkg-deb -x "$deb" "$root"

echo "== control fields"
dpkg-deb -f "$deb" >"$work/control"
cat "$work/control"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = ds18b20-thermometer ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version-1" ] ||
  fail "Version is '$(field Version)', expected the project's $version with Debian revision 1"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] ||
  fail "Architecture is '$(field Architecture)'"
[ -n "$(field Section)" ] || fail "no Section"
# A name and an address, as Debian requires.
grep -qE '^[^<>]*[^<> ] <[^<>@ ]+@[^<>@ ]+\.[^<>@ ]+>$' <<<"$(field Maintainer)" ||
  fail "Maintainer is '$(field Maintainer)', not 'Name <address>'"
description=$(field Description)
[ "$(printf '%s\n' "$description" | wc -l)" -ge 2 ] ||
  fail "Description has no long text: '$description'"

echo "== installed files"
(cd "$root" && find . -mindepth 1 \( -type f -o -type l \) | sed 's|^\./||' | sort) >"$work/files"
cat "$work/files"
expected=(
  usr/bin/ds18b20-thermometer
  usr/bin/ds18b20-sim
  "usr/share/applications/$app_id.desktop"
  "usr/share/metainfo/$app_id.metainfo.xml"
  "usr/share/icons/hicolor/scalable/apps/$app_id.svg"
  usr/share/man/man1/ds18b20-thermometer.1.gz
  usr/share/man/man1/ds18b20-sim.1.gz
  usr/share/doc/ds18b20-thermometer/README.md
  usr/share/doc/ds18b20-thermometer/copyright
  usr/share/doc/ds18b20-thermometer/changelog.Debian.gz
  usr/share/doc/ds18b20-thermometer/examples/60-ds18b20-thermometer-ftdi-latency.rules
  usr/share/ds18b20-thermometer/DS18B20.INI
  usr/lib/systemd/system/ds18b20-thermometer.service
  usr/lib/systemd/user/ds18b20-thermometer.service
  usr/lib/sysusers.d/ds18b20-thermometer.conf
)
sizes=(16 22 24 32 48 64 128 256)
for s in "${sizes[@]}"; do
  expected+=("usr/share/icons/hicolor/${s}x${s}/apps/$app_id.png")
done
for f in "${expected[@]}"; do
  [ -f "$root/$f" ] || fail "missing $f"
done
# Build leftovers a user must not get: headers, static libraries, CMake
# package files, anything outside /usr/bin and /usr/share.
while read -r f; do
  case $f in
    usr/bin/* | usr/share/* | usr/lib/systemd/system/* | usr/lib/systemd/user/* | usr/lib/sysusers.d/*) ;;
    *) fail "unexpected file outside usr/bin, usr/share and the systemd folders of usr/lib: $f" ;;
  esac
  case $f in
    *.a | *.h | *.hpp | *.cmake | *.o) fail "build leftover in the package: $f" ;;
  esac
done <"$work/files"
# Everything root's, as dpkg would install it.
# Whole outputs into variables: a grep -q leaving a pipe early would make
# the writer die of SIGPIPE, and pipefail would then hide what it found.
owners=$(dpkg-deb -c "$deb" | awk '{print $2}')
if grep -qv '^root/root$' <<<"$owners"; then
  fail "files not owned by root/root: $(dpkg-deb -c "$deb" | awk '$2 != "root/root"')"
fi

echo "== programs"
for p in ds18b20-thermometer ds18b20-sim; do
  bin=$root/usr/bin/$p
  [ -f "$bin" ] || continue
  [ -x "$bin" ] || fail "$p is not executable"
  file -b "$bin" | grep -q ELF || fail "$p is not an ELF program: $(file -b "$bin")"
  headers=$(objdump -p "$bin")
  if grep -E 'R(UN)?PATH' <<<"$headers" | grep -qF "$build_dir"; then
    fail "$p still points into the build tree: $(objdump -p "$bin" | grep -E 'R(UN)?PATH')"
  fi
done
# The package that owns a library file. dpkg's database keeps the paths the
# package shipped, which on a merged /usr may differ from what ldd prints.
owner_of() {
  local p candidates=()
  for p in "$1" "$(readlink -f "$1")"; do
    candidates+=("$p" "${p#/usr}" "/usr${p#/usr}")
  done
  for p in "${candidates[@]}"; do
    if out=$(dpkg -S "$p" 2>/dev/null); then
      echo "${out%%:*}"
      return
    fi
  done
}
# Every library a program loads must come from a package the .deb depends on,
# or it would start on this machine and not on a fresh one.
depends=$(field Depends)
echo "Depends: $depends"
dep_names=$(printf '%s\n' "$depends" | tr ',' '\n' | sed -E 's/^ *//; s/[ (].*//; s/:.*//' | sort -u)
for p in ds18b20-thermometer ds18b20-sim; do
  bin=$root/usr/bin/$p
  [ -f "$bin" ] || continue
  # Read once and whole: an awk leaving a pipe early would make ldd die of
  # SIGPIPE, which pipefail turns into a failure of this script.
  resolved=$(ldd "$bin")
  while read -r soname; do
    # ldd names most libraries "soname => path", the dynamic loader by its path alone.
    path=$(awk -v s="$soname" '
      $1 == s && $3 ~ /^\// {print $3; exit}
      $1 ~ /^\// && substr($1, length($1) - length(s)) == "/" s {print $1; exit}' <<<"$resolved")
    if [ -z "$path" ]; then
      fail "$p needs $soname, which does not resolve here"
      continue
    fi
    pkg=$(owner_of "$path")
    if [ -z "$pkg" ]; then
      fail "$p needs $soname ($path), which belongs to no Debian package"
    elif ! grep -qxF "$pkg" <<<"$dep_names"; then
      fail "$p needs $soname from package $pkg, which is not in Depends"
    fi
  done < <(objdump -p "$bin" | awk '$1 == "NEEDED" {print $2}')
done
for qt in libqt6core6 libqt6widgets6; do
  grep -qxF "$qt" <<<"$dep_names" || fail "Depends lacks $qt"
done

echo "== service"
# Installed, never enabled: no unit links shipped, none made by the scripts.
control=$work/control-files
dpkg-deb -e "$deb" "$control"
for script in postinst postrm; do
  [ -f "$control/$script" ] || continue
  if grep -nE '(systemctl|deb-systemd-helper)[^#]*[[:space:]](enable|start|restart)' "$control/$script"; then
    fail "$script enables or starts the service"
  fi
done
if [ ! -f "$control/postinst" ] || ! grep -q 'ds18b20-thermometer.conf' "$control/postinst"; then
  fail "postinst does not make the service's user"
fi
if command -v systemd-analyze >/dev/null; then
  # Verified where the package's program is, since it is not installed here.
  mkdir -p "$work/units/user"
  sed "s|/usr/bin/ds18b20-thermometer|$root/usr/bin/ds18b20-thermometer|" \
    "$root/usr/lib/systemd/system/ds18b20-thermometer.service" >"$work/units/ds18b20-thermometer.service"
  sed "s|/usr/bin/ds18b20-thermometer|$root/usr/bin/ds18b20-thermometer|" \
    "$root/usr/lib/systemd/user/ds18b20-thermometer.service" >"$work/units/user/ds18b20-thermometer.service"
  systemd-analyze verify --man=no "$work/units/ds18b20-thermometer.service" >"$work/verify.log" 2>&1 ||
    fail "systemd-analyze verify (system unit): $(cat "$work/verify.log")"
  mkdir -p "$work/runtime"
  XDG_RUNTIME_DIR=$work/runtime systemd-analyze --user verify --man=no \
    "$work/units/user/ds18b20-thermometer.service" >"$work/verify-user.log" 2>&1 ||
    fail "systemd-analyze verify (user unit): $(cat "$work/verify-user.log")"
  exposure=$(systemd-analyze security --offline=yes "$work/units/ds18b20-thermometer.service" 2>&1 |
    sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\) \([A-Z]*\).*/\1 \2/p')
  echo "systemd-analyze security: $exposure"
  case ${exposure#* } in
    SAFE | OK) ;;
    *) fail "the system unit's exposure is '$exposure', not OK or SAFE" ;;
  esac
else
  echo "systemd-analyze not installed: units not verified"
fi

echo "== desktop entry"
desktop=$root/usr/share/applications/$app_id.desktop
if [ -f "$desktop" ]; then
  desktop-file-validate "$desktop" >"$work/desktop.log" 2>&1 || fail "desktop-file-validate: $(cat "$work/desktop.log")"
  cat "$work/desktop.log"
  exec_cmd=$(sed -n 's/^Exec=//p' "$desktop" | awk '{print $1}')
  if [ -z "$exec_cmd" ] || ! PATH=$root/usr/bin command -v "$exec_cmd" >/dev/null; then
    fail "Exec=$exec_cmd is not a program in the package's /usr/bin"
  fi
  icon=$(sed -n 's/^Icon=//p' "$desktop")
  [ "$icon" = "$app_id" ] || fail "Icon=$icon, expected $app_id"
fi

echo "== metainfo"
metainfo=$root/usr/share/metainfo/$app_id.metainfo.xml
if [ -f "$metainfo" ]; then
  appstreamcli validate --no-net --pedantic "$metainfo" >"$work/metainfo.log" 2>&1 ||
    fail "appstreamcli validate: $(cat "$work/metainfo.log")"
  cat "$work/metainfo.log"
  grep -qF "<id>$app_id</id>" "$metainfo" || fail "metainfo id is not $app_id"
  grep -qF "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
    fail "metainfo does not launch $app_id.desktop"
  grep -qF "<release version=\"$version\"" "$metainfo" ||
    fail "metainfo has no release $version"
fi

echo "== icons"
for s in "${sizes[@]}"; do
  png=$root/usr/share/icons/hicolor/${s}x${s}/apps/$app_id.png
  [ -f "$png" ] || continue
  file -b "$png" | grep -q "PNG image data, $s x $s," || fail "$png is not a $s x $s PNG: $(file -b "$png")"
done
svg=$root/usr/share/icons/hicolor/scalable/apps/$app_id.svg
if [ -f "$svg" ] && command -v rsvg-convert >/dev/null; then
  rsvg-convert -w 48 -h 48 "$svg" -o "$work/svg-check.png" || fail "the SVG icon does not render"
fi

echo "== man pages"
for page in ds18b20-thermometer ds18b20-sim; do
  case $page in
    ds18b20-thermometer) words=(-settings --help --version XDG_CONFIG_HOME '\[Ports\]' "$version") ;;
    ds18b20-sim) words=(--temp --link --no-sensor --help --version 'sensor remove' "$version") ;;
  esac
  man_page=$root/usr/share/man/man1/$page.1.gz
  [ -f "$man_page" ] || continue
  zcat "$man_page" | groff -man -ww -z 2>"$work/groff.log" || fail "groff failed on $page.1"
  [ ! -s "$work/groff.log" ] || fail "groff warnings in $page.1: $(cat "$work/groff.log")"
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$man_page" >"$work/man.txt" 2>"$work/man.log" ||
    fail "man -l $page.1 failed: $(cat "$work/man.log")"
  [ ! -s "$work/man.log" ] || fail "man warnings in $page.1: $(cat "$work/man.log")"
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS; do
    grep -q "^$section" "$work/man.txt" || fail "man page $page.1 has no $section section"
  done
  for word in "${words[@]}"; do
    grep -q -e "$word" "$work/man.txt" || fail "man page $page.1 does not mention $word"
  done
done
grep -q '^FILES' <(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$root/usr/share/man/man1/ds18b20-thermometer.1.gz" 2>/dev/null) ||
  fail "man page ds18b20-thermometer.1 has no FILES section"
grep -q '^ENVIRONMENT' <(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$root/usr/share/man/man1/ds18b20-thermometer.1.gz" 2>/dev/null) ||
  fail "man page ds18b20-thermometer.1 has no ENVIRONMENT section"

echo "== licence and changelog"
copyright=$root/usr/share/doc/ds18b20-thermometer/copyright
if [ -f "$copyright" ]; then
  head -n 1 "$copyright" | grep -qxF 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file is not in Debian's machine-readable format"
  grep -qx 'License: Expat' "$copyright" || fail "the copyright file does not give the MIT (Expat) licence"
fi
changelog=$root/usr/share/doc/ds18b20-thermometer/changelog.Debian.gz
if [ -f "$changelog" ]; then
  zcat "$changelog" | head -n 1 | grep -qF "ds18b20-thermometer ($version-1)" ||
    fail "the changelog's newest entry is not $version-1: $(zcat "$changelog" | head -n 1)"
fi

echo "== the installed programs run"
bin=$root/usr/bin/ds18b20-thermometer
if [ -x "$bin" ]; then
  out=$(QT_QPA_PLATFORM=offscreen "$bin" --version 2>&1) || fail "ds18b20-thermometer --version failed: $out"
  grep -qF "$version" <<<"$out" || fail "ds18b20-thermometer --version says '$out', not $version"
fi
bin=$root/usr/bin/ds18b20-sim
if [ -x "$bin" ]; then
  out=$("$bin" --help 2>&1) || fail "ds18b20-sim --help failed: $out"
fi

echo "== lintian"
# Every error and warning fails; an override would need its reason written
# beside it in usr/share/lintian/overrides/ds18b20-thermometer. Lintian warns
# about running as root, which CI does; that is about lintian, not the package.
lintian_status=0
lintian --fail-on error,warning --info --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 ||
  lintian_status=$?
grep -v 'running with root privileges is not recommended' "$work/lintian.log" || true
[ "$lintian_status" -eq 0 ] || fail "lintian reports errors or warnings (above)"
overrides=$root/usr/share/lintian/overrides/ds18b20-thermometer
if [ -f "$overrides" ]; then
  unexplained=$(awk '/^#/ {reason = 1; next} /^[ \t]*$/ {reason = 0; next}
                     !reason {print}' "$overrides")
  [ -z "$unexplained" ] || fail "lintian overrides without a written reason above them: $unexplained"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package checks passed"
