#!/usr/bin/env bash
# Builds the Debian packages (ds18b20-station and ds18b20-thermometer) from a
# build tree, unpacks them into a scratch root and checks what a user gets
# from them: the station with no desktop library, the files in their places, a desktop
# entry and metainfo that the desktop's own validators accept and that agree
# with each other, icons of the sizes their folders claim, a man page that
# renders without warnings, a dependency list that covers every library
# the programs load, and no error or warning from lintian, Debian's own
# package checker.
#
# usage: check_deb.sh BUILD_DIR WORK_DIR APP_ID VERSION DEB_VERSION
set -euo pipefail

build_dir=$1
work=$2
app_id=$3
version=$4
deb_version=$5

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
arch=$(dpkg --print-architecture)
station_deb=$work/out/ds18b20-station_${deb_version}_$arch.deb
desktop_deb=$work/out/ds18b20-thermometer_${deb_version}_$arch.deb
debs=("$work"/out/*.deb)
if [ ${#debs[@]} -ne 2 ] || [ ! -f "$station_deb" ] || [ ! -f "$desktop_deb" ]; then
  cat "$work/cpack.log" >&2
  echo "FAIL: expected $station_deb and $desktop_deb, found: ${debs[*]}" >&2
  exit 1
fi
printf '%s\n' "${debs[@]}"
# The package that holds each program.
declare -A deb_of=(
  [ds18b20-station]=$station_deb [ds18b20-sim]=$station_deb
  [ds18b20-thermometer]=$desktop_deb
)

root=$work/root
for deb in "$station_deb" "$desktop_deb"; do dpkg-deb -x "$deb" "$root"; done

echo "== control fields"
for deb in "$station_deb" "$desktop_deb"; do
  dpkg-deb -f "$deb"
  field() { dpkg-deb -f "$deb" "$1"; }
  name=$(basename "$deb" | cut -d_ -f1)
  [ "$(field Package)" = "$name" ] || fail "Package is '$(field Package)' in $deb"
  [ "$(field Source)" = ds18b20-thermometer ] || fail "$name: Source is '$(field Source)'"
  [ "$(field Version)" = "$deb_version" ] ||
    fail "$name: Version is '$(field Version)', expected $deb_version"
  [ "$(field Architecture)" = "$arch" ] || fail "$name: Architecture is '$(field Architecture)'"
  [ -n "$(field Section)" ] || fail "$name: no Section"
  # A name and an address, as Debian requires.
  grep -qE '^[^<>]*[^<> ] <[^<>@ ]+@[^<>@ ]+\.[^<>@ ]+>$' <<<"$(field Maintainer)" ||
    fail "$name: Maintainer is '$(field Maintainer)', not 'Name <address>'"
  description=$(field Description)
  [ "$(printf '%s\n' "$description" | wc -l)" -ge 2 ] ||
    fail "$name: Description has no long text: '$description'"
done
field() { dpkg-deb -f "$desktop_deb" "$1"; }
grep -qF "ds18b20-station (= $deb_version)" <<<"$(field Depends)" ||
  fail "the desktop package does not depend on the station of its build: $(field Depends)"
# Upgrading from the first release, whose one package held the station's files.
for f in Breaks Replaces; do
  [ "$(dpkg-deb -f "$station_deb" "$f")" = "ds18b20-thermometer (<< $version-2)" ] ||
    fail "the station package's $f is '$(dpkg-deb -f "$station_deb" "$f")'"
done

echo "== installed files"
(cd "$root" && find . -mindepth 1 \( -type f -o -type l \) | sed 's|^\./||' | sort) >"$work/files"
cat "$work/files"
station_files=(
  usr/bin/ds18b20-station
  usr/bin/ds18b20-sim
  usr/share/man/man1/ds18b20-station.1.gz
  usr/share/man/man1/ds18b20-sim.1.gz
  usr/share/doc/ds18b20-station/copyright
  usr/share/doc/ds18b20-station/changelog.Debian.gz
  usr/share/doc/ds18b20-station/examples/60-ds18b20-thermometer-ftdi-latency.rules
  usr/share/ds18b20-thermometer/DS18B20.INI
  usr/lib/systemd/system/ds18b20-thermometer.service
  usr/lib/systemd/user/ds18b20-thermometer.service
  usr/lib/sysusers.d/ds18b20-thermometer.conf
  usr/lib/modules-load.d/ds18b20-station.conf
)
desktop_files=(
  usr/bin/ds18b20-thermometer
  "usr/share/applications/$app_id.desktop"
  "usr/share/metainfo/$app_id.metainfo.xml"
  "usr/share/icons/hicolor/scalable/apps/$app_id.svg"
  usr/share/man/man1/ds18b20-thermometer.1.gz
  usr/share/doc/ds18b20-thermometer/README.md
  usr/share/doc/ds18b20-thermometer/copyright
  usr/share/doc/ds18b20-thermometer/changelog.Debian.gz
)
sizes=(16 22 24 32 48 64 128 256)
for s in "${sizes[@]}"; do
  desktop_files+=("usr/share/icons/hicolor/${s}x${s}/apps/$app_id.png")
done
# Each file in its own package, the one a user of that package needs.
station_list=$(dpkg-deb -c "$station_deb" | awk '{print $6}' | sed 's|^\./||')
desktop_list=$(dpkg-deb -c "$desktop_deb" | awk '{print $6}' | sed 's|^\./||')
for f in "${station_files[@]}"; do
  grep -qxF "$f" <<<"$station_list" || fail "missing from ds18b20-station: $f"
done
for f in "${desktop_files[@]}"; do
  grep -qxF "$f" <<<"$desktop_list" || fail "missing from ds18b20-thermometer: $f"
done
grep -E '^usr/(share/(applications|icons|metainfo)|bin/ds18b20-thermometer)' <<<"$station_list" &&
  fail "desktop files in the station package (above)"
# Build leftovers a user must not get: headers, static libraries, CMake
# package files, anything outside /usr/bin and /usr/share.
while read -r f; do
  case $f in
    usr/bin/* | usr/share/* | usr/lib/systemd/system/* | usr/lib/systemd/user/* | usr/lib/sysusers.d/* | usr/lib/modules-load.d/*) ;;
    *) fail "unexpected file outside usr/bin, usr/share and the systemd folders of usr/lib: $f" ;;
  esac
  case $f in
    *.a | *.h | *.hpp | *.cmake | *.o) fail "build leftover in the package: $f" ;;
  esac
done <"$work/files"
# Everything root's, as dpkg would install it.
# Whole outputs into variables: a grep -q leaving a pipe early would make
# the writer die of SIGPIPE, and pipefail would then hide what it found.
for deb in "$station_deb" "$desktop_deb"; do
  owners=$(dpkg-deb -c "$deb" | awk '{print $2}')
  if grep -qv '^root/root$' <<<"$owners"; then
    fail "files not owned by root/root: $(dpkg-deb -c "$deb" | awk '$2 != "root/root"')"
  fi
done

echo "== programs"
for p in ds18b20-station ds18b20-thermometer ds18b20-sim; do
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
# Every library a program loads must come from a package its .deb depends on,
# or it would start on this machine and not on a fresh one.
depends_of() {
  dpkg-deb -f "$1" Depends | tr ',' '\n' | sed -E 's/^ *//; s/[ (].*//; s/:.*//' | sort -u
}
for p in ds18b20-station ds18b20-thermometer ds18b20-sim; do
  bin=$root/usr/bin/$p
  [ -f "$bin" ] || continue
  dep_names=$(depends_of "${deb_of[$p]}")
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
dep_names=$(depends_of "$desktop_deb")
for qt in libqt6core6 libqt6widgets6; do
  grep -qxF "$qt" <<<"$dep_names" || fail "the desktop package's Depends lacks $qt"
done
# The station runs where there is no desktop: nothing of Qt's GUI, no X.
dep_names=$(depends_of "$station_deb")
for qt in libqt6core6 libqt6serialport6 libqt6dbus6; do
  grep -qxF "$qt" <<<"$dep_names" || fail "the station package's Depends lacks $qt"
done
if grep -E 'libqt6(gui|widgets|charts)|libx|libxcb|libgl|libturbojpeg|fontconfig' <<<"$dep_names"; then
  fail "the station package depends on desktop libraries (above)"
fi
station_libs=$(ldd "$root/usr/bin/ds18b20-station")
if grep -E 'libQt6(Gui|Widgets|Charts)|libX|libxcb|libGL|libEGL|libfontconfig|libfreetype' <<<"$station_libs"; then
  fail "ds18b20-station loads desktop libraries (above)"
fi

echo "== service"
# Installed, never enabled: no unit links shipped, none made by the scripts.
control=$work/control-files
dpkg-deb -e "$station_deb" "$control"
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
  for unit in system user; do
    grep -qx 'ExecStart=/usr/bin/ds18b20-station\( .*\)\?' \
      "$root/usr/lib/systemd/$unit/ds18b20-thermometer.service" ||
      fail "the $unit unit does not run /usr/bin/ds18b20-station"
  done
  sed "s|/usr/bin/ds18b20-station|$root/usr/bin/ds18b20-station|" \
    "$root/usr/lib/systemd/system/ds18b20-thermometer.service" >"$work/units/ds18b20-thermometer.service"
  sed "s|/usr/bin/ds18b20-station|$root/usr/bin/ds18b20-station|" \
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
  # With the MQTT drop-in linked in (its lines added to the unit, as systemd
  # merges them), the network is open and the rest still holds: at most 2.0.
  dropin=$root/usr/share/ds18b20-station/mqtt-network.conf
  [ -f "$dropin" ] || fail "the package has no mqtt-network.conf drop-in"
  awk -v dropin="$dropin" '/^\[Install\]/ { while ((getline line < dropin) > 0) if (line !~ /^(#|\[)/) print line }
    { print }' "$work/units/ds18b20-thermometer.service" >"$work/units/with-mqtt.service"
  exposure=$(systemd-analyze security --offline=yes "$work/units/with-mqtt.service" 2>&1 |
    sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\) .*/\1/p')
  echo "systemd-analyze security with the MQTT drop-in: $exposure"
  awk -v e="$exposure" 'BEGIN { exit !(e != "" && e <= 2.0) }' ||
    fail "the system unit with the MQTT drop-in has exposure '$exposure', above 2.0"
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
# What each page must mention.
man_words() {
  case $1 in
    ds18b20-thermometer) words=(-settings --help --version XDG_CONFIG_HOME '\[Ports\]' "$version") ;;
    ds18b20-sim) words=(--temp --link --no-sensor --help --version 'sensor remove' "$version") ;;
    ds18b20-station)
      words=(--settings --port --print --help --version DeviceAllow= ReadWritePaths=
        'systemctl edit' "$version") ;;
  esac
}
for page in ds18b20-thermometer ds18b20-station ds18b20-sim; do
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
  man_words "$page"
  for word in "${words[@]}"; do
    grep -q -e "$word" "$work/man.txt" || fail "man page $page.1 does not mention $word"
  done
done
grep -q '^FILES' <(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$root/usr/share/man/man1/ds18b20-thermometer.1.gz" 2>/dev/null) ||
  fail "man page ds18b20-thermometer.1 has no FILES section"
grep -q '^ENVIRONMENT' <(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$root/usr/share/man/man1/ds18b20-thermometer.1.gz" 2>/dev/null) ||
  fail "man page ds18b20-thermometer.1 has no ENVIRONMENT section"

echo "== licence and changelog"
for package in ds18b20-station ds18b20-thermometer; do
  copyright=$root/usr/share/doc/$package/copyright
  if [ -f "$copyright" ]; then
    head -n 1 "$copyright" | grep -qxF 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
      fail "the copyright file of $package is not in Debian's machine-readable format"
    grep -qx 'License: Expat' "$copyright" || fail "the copyright file of $package does not give the MIT (Expat) licence"
  fi
  changelog=$root/usr/share/doc/$package/changelog.Debian.gz
  if [ -f "$changelog" ]; then
    # The source's changelog, named after the source.
    zcat "$changelog" | head -n 1 | grep -qF "ds18b20-thermometer ($deb_version)" ||
      fail "the changelog's newest entry in $package is not $deb_version: $(zcat "$changelog" | head -n 1)"
  fi
done

echo "== the installed programs run"
bin=$root/usr/bin/ds18b20-thermometer
if [ -x "$bin" ]; then
  out=$(QT_QPA_PLATFORM=offscreen "$bin" --version 2>&1) || fail "ds18b20-thermometer --version failed: $out"
  grep -qF "$version" <<<"$out" || fail "ds18b20-thermometer --version says '$out', not $version"
fi
bin=$root/usr/bin/ds18b20-station
if [ -x "$bin" ]; then
  out=$("$bin" --version 2>&1) || fail "ds18b20-station --version failed: $out"
  grep -qF "$version" <<<"$out" || fail "ds18b20-station --version says '$out', not $version"
fi
bin=$root/usr/bin/ds18b20-sim
if [ -x "$bin" ]; then
  out=$("$bin" --help 2>&1) || fail "ds18b20-sim --help failed: $out"
fi

echo "== lintian"
# Every error and warning fails; an override would need its reason written
# beside it in usr/share/lintian/overrides/PACKAGE. Lintian warns about
# running as root, which CI does; that is about lintian, not the packages.
# This build tree is not built with Debian's hardening flags (the packages
# of scripts/build-deb.sh are, and are clean with --pedantic -I), so the
# hardening hints are left to that build.
lintian_status=0
lintian --fail-on error,warning --info --tag-display-limit 0 "$station_deb" "$desktop_deb" \
  >"$work/lintian.log" 2>&1 || lintian_status=$?
grep -v 'running with root privileges is not recommended' "$work/lintian.log" || true
[ "$lintian_status" -eq 0 ] || fail "lintian reports errors or warnings (above)"
for overrides in "$root"/usr/share/lintian/overrides/*; do
  unexplained=$(awk '/^#/ {reason = 1; next} /^[ \t]*$/ {reason = 0; next}
                     !reason {print}' "$overrides")
  [ -z "$unexplained" ] || fail "lintian overrides without a written reason above them: $unexplained"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package checks passed"
