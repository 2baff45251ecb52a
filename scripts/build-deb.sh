#!/usr/bin/env bash
# Builds the two Debian packages, ds18b20-station and ds18b20-thermometer,
# from this source tree, in a build folder of their own (build-deb/ unless
# given), with Debian's hardening flags (dpkg-buildflags: fortify, stack
# protector, relro, bindnow) and without the tests, then checks them with
# lintian. The .deb files end up in that folder.
#
# usage: scripts/build-deb.sh [BUILD_DIR [CMAKE_OPTION...]]
#   (scripts/cross-arm64.sh passes its toolchain file, with DEB_HOST_ARCH=arm64
#   in the environment for dpkg's flags and dependencies)
# needs: what scripts/install-deps.sh run installs, plus dpkg-dev, file
#        (and lintian for the check, which is skipped without it)
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$source_dir/build-deb}
shift || true

# Debian's flags for a package build, every hardening feature on.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CFLAGS CXXFLAGS LDFLAGS

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
cmake -S "$source_dir" -B "$build_dir" "${generator[@]}" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTHERMO_BUILD_TESTS=OFF -DTHERMO_SANITIZE=OFF \
  -DTHERMO_FUZZ=OFF "$@"
cmake --build "$build_dir" --parallel "${THERMO_JOBS:-$(nproc)}"
(cd "$build_dir" && cpack -G DEB)

debs=("$build_dir"/ds18b20-station_*.deb "$build_dir"/ds18b20-thermometer_*.deb)
if command -v lintian >/dev/null; then
  # Lintian warns about running as root; that is about lintian.
  lintian --pedantic -I --fail-on error,warning,info,pedantic "${debs[@]}" 2>&1 |
    grep -v 'running with root privileges is not recommended' || true
  lintian --pedantic -I --fail-on error,warning,info,pedantic "${debs[@]}" >/dev/null 2>&1
fi
printf '%s\n' "${debs[@]}"
