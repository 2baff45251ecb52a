#!/usr/bin/env bash
# Installs the Debian packages that are missing for one purpose:
#
#   scripts/install-deps.sh run     build and run the program and ds18b20-sim
#   scripts/install-deps.sh test    the above, plus the tests' tools (GoogleTest,
#                                   clang and its sanitizer runtime, Xvfb, the
#                                   package checkers, clang-format, shellcheck)
#                                   and the 1-Wire programs
#                                   the simulator is compared with
#   scripts/install-deps.sh bench   the above, plus the benchmarks' tools
#
# Runs apt-get as root, or through sudo; does nothing when all are there.
# owserver (one of the 1-Wire programs for comparison) and mosquitto (the
# MQTT broker the tests publish to) bring system services that Debian starts
# at once and enables at boot. The tests start private ones of their own, so
# they are installed with its start refused
# (policy-rc.d) and its service disabled right after: nothing of it runs or
# listens afterwards.
set -euo pipefail

purpose=${1:-test}

# Build the program and the simulator, and run them.
run_packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-serialport-dev libxkbcommon-dev
  # Qt Charts' CMake files need Qt OpenGL's, which the package does not bring.
  qt6-charts-dev libqt6opengl6-dev
  libsimpleini-dev libturbojpeg0-dev libmosquitto-dev
  qt6-tools-dev qt6-l10n-tools
)
# Build and run the tests and the fuzzers, check the package, and check the
# layout of the sources and the shell scripts (scripts/check.sh --lint).
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format shellcheck
  xvfb xauth xdotool x11-utils fonts-dejavu-core dbus dbus-x11 libxcb1-dev
  librsvg2-bin libjpeg-turbo-progs
  desktop-file-utils appstream dpkg-dev file lintian man-db
  openbox trayer at-spi2-core python3-pyatspi
  systemd
)
# Other 1-Wire programs read the simulator in the tests and benchmarks; the
# tests publish to a private MQTT broker of their own, and have direwolf
# beacon the station's weather to a stand-in APRS-IS server.
peer_packages=(digitemp ow-shell owserver mosquitto mosquitto-clients direwolf)
# Services the peer packages bring, kept stopped and disabled.
peer_services=(owserver.service owserver.socket mosquitto.service)
bench_packages=(python3 strace)

case $purpose in
  run) wanted=("${run_packages[@]}") peers=() ;;
  test) wanted=("${run_packages[@]}" "${test_packages[@]}") peers=("${peer_packages[@]}") ;;
  bench) wanted=("${run_packages[@]}" "${test_packages[@]}" "${bench_packages[@]}")
         peers=("${peer_packages[@]}") ;;
  *) echo "install-deps: unknown purpose '$purpose' (run, test or bench)" >&2; exit 2 ;;
esac

missing_of() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}
mapfile -t missing < <(missing_of "${wanted[@]}")
mapfile -t missing_peers < <(missing_of "${peers[@]}")
[ ${#missing[@]} -eq 0 ] && [ ${#missing_peers[@]} -eq 0 ] && exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || {
    echo "install-deps: these Debian packages are missing: ${missing[*]} ${missing_peers[*]}" >&2
    echo "Run this script as root, or install sudo, to install them." >&2
    exit 1
  }
  as_root=(sudo)
fi
apt=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y -q --no-install-recommends)

echo "Installing for '$purpose': ${missing[*]} ${missing_peers[*]}"
"${apt[@]}" update
if [ ${#missing[@]} -gt 0 ]; then "${apt[@]}" install "${missing[@]}"; fi

if [ ${#missing_peers[@]} -gt 0 ]; then
  # policy-rc.d answering 101 makes invoke-rc.d and deb-systemd-invoke refuse
  # every start during this one install. An existing policy is left as it is.
  policy=/usr/sbin/policy-rc.d
  own_policy=no
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\n# ds18b20-thermometer install-deps.sh: no service starts\nexit 101\n' |
      "${as_root[@]}" tee "$policy" >/dev/null
    "${as_root[@]}" chmod 755 "$policy"
    own_policy=yes
  fi
  status=0
  "${apt[@]}" install "${missing_peers[@]}" || status=$?
  [ "$own_policy" = yes ] && "${as_root[@]}" rm -f "$policy"
  [ "$status" -eq 0 ] || exit "$status"
  for unit in "${peer_services[@]}"; do
    [ -e "/lib/systemd/system/$unit" ] || continue
    if [ -d /run/systemd/system ]; then
      "${as_root[@]}" systemctl disable --now --quiet "$unit"
    elif command -v systemctl >/dev/null; then
      # systemd installed but not running (a container): it edits the links.
      "${as_root[@]}" systemctl disable --quiet "$unit"
    else
      # No systemd at all (a chroot): remove the boot links the package made,
      # with the helper its own maintainer scripts use for that.
      "${as_root[@]}" env DPKG_MAINTSCRIPT_PACKAGE="${unit%%.*}" deb-systemd-helper disable "$unit"
    fi
  done
  for daemon in owserver mosquitto; do
    if [ -x "/etc/init.d/$daemon" ] && command -v update-rc.d >/dev/null; then
      "${as_root[@]}" update-rc.d "$daemon" disable >/dev/null 2>&1 || true
    fi
  done
  echo "Installed ${missing_peers[*]} for the tests only: the owserver and mosquitto services are disabled and not running."
fi
