#!/usr/bin/env bash
# Cross-builds both Debian packages for arm64 (Raspberry Pi 3, 4, 5 and
# Zero 2 with a 64-bit Raspberry Pi OS or Debian) on a Debian 12 amd64 machine,
# and runs the station's tests and the headless program over ds18b20-sim on
# the arm64 binaries under qemu-user-static.
#
#   1. installs Debian's cross compiler (crossbuild-essential-arm64), the
#      :arm64 development packages beside the machine's own, and
#      qemu-user-static (with THERMO_SKIP_APT=1 it expects them there);
#   2. builds the station's tests for arm64 (BUILD_DIR/tests) and runs them:
#      the status line, the advice, the command line, and the station, the
#      thermometer's --headless and the simulator as processes;
#   3. prints the first reading the arm64 ds18b20-station takes from the arm64
#      ds18b20-sim;
#   4. builds the two packages (scripts/build-deb.sh, BUILD_DIR/deb) and
#      checks them with lintian.
#
# usage: sudo scripts/cross-arm64.sh [BUILD_DIR]   (default build-arm64/)
# Needs root for apt and for registering qemu with the kernel's binfmt_misc
# (so that the tests' child processes, arm64 programs, start under qemu).
# Not in CI: the download is about 400 MB and the tests under emulation take
# several minutes.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$source_dir/build-arm64}
triplet=aarch64-linux-gnu

if [ "${THERMO_SKIP_APT:-0}" != 1 ]; then
  echo "== the cross compiler and the arm64 libraries"
  dpkg --add-architecture arm64
  apt-get update -q
  # The build's own tools run on this machine (amd64): CMake, Qt's moc, rcc
  # and lrelease, dpkg. What the programs link is arm64.
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    crossbuild-essential-arm64 cmake ninja-build pkg-config dpkg-dev file lintian \
    qemu-user-static qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools \
    qt6-l10n-tools \
    qt6-base-dev:arm64 qt6-serialport-dev:arm64 qt6-charts-dev:arm64 qt6-tools-dev:arm64 \
    libqt6opengl6-dev:arm64 libxkbcommon-dev:arm64 libsimpleini-dev:arm64 \
    libturbojpeg0-dev:arm64 libgtest-dev:arm64 libgmock-dev:arm64
fi

# arm64 programs started by the tests' own processes: the kernel hands them
# to qemu, as qemu-user-static's own entry says (its F flag opens the
# interpreter at once, so it works from any root, a chroot's too).
binfmt=/proc/sys/fs/binfmt_misc
if [ ! -e "$binfmt/qemu-aarch64" ]; then
  [ -e "$binfmt/register" ] || mount -t binfmt_misc binfmt_misc "$binfmt"
  cat /usr/lib/binfmt.d/qemu-aarch64.conf >"$binfmt/register"
fi

mkdir -p "$build_dir"
toolchain=$build_dir/$triplet.cmake
cat >"$toolchain" <<EOF
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER $triplet-gcc)
set(CMAKE_CXX_COMPILER $triplet-g++)
set(CMAKE_LIBRARY_ARCHITECTURE $triplet)
# Debian's multiarch layout: arm64 libraries and their CMake packages under
# /usr/lib/$triplet, the host's Qt tools under /usr.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/$triplet/pkgconfig:/usr/share/pkgconfig)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
EOF

jobs=${THERMO_JOBS:-$(nproc)}
echo "== the station's tests, built for arm64"
cmake -S "$source_dir" -B "$build_dir/tests" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTHERMO_WERROR=ON -DTHERMO_BUILD_TESTS=ON
cmake --build "$build_dir/tests" --parallel "$jobs" --target \
  ds18b20-station ds18b20-thermometer ds18b20-sim test_station test_station_process
file "$build_dir/tests/station/ds18b20-station"
(cd "$build_dir/tests" &&
  ctest --timeout 600 --output-on-failure \
    -R '^(ReadingLine|ServiceStatus|ServiceAdvice|HeadlessStation|WindowedProgram)\.')

echo "== the first reading of the arm64 station from the arm64 simulator"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
coproc sim { exec "$build_dir/tests/sim/ds18b20-sim" --temp 21.4375 </dev/null; }
read -r pty <&"${sim[0]}"
HOME=$work XDG_CONFIG_HOME=$work XDG_DATA_HOME=$work XDG_STATE_HOME=$work XDG_RUNTIME_DIR=$work \
  timeout 20 "$build_dir/tests/station/ds18b20-station" --print --port "$pty" \
  --settings "$work/none.ini" 2>"$work/log" | head -n 1
# shellcheck disable=SC2154 # sim_PID is set by coproc
kill "$sim_PID" 2>/dev/null || true
grep -m 3 -E 'without windows|opened|first reading' "$work/log"

echo "== the packages for arm64"
DEB_HOST_ARCH=arm64 bash "$source_dir/scripts/build-deb.sh" "$build_dir/deb" \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain"
for deb in "$build_dir"/deb/*.deb; do
  echo "$deb: $(dpkg-deb -f "$deb" Architecture) $(dpkg-deb -f "$deb" Installed-Size) kB"
  dpkg-deb -f "$deb" Depends
done
