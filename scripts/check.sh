#!/usr/bin/env bash
# The short loop while changing the code, about a minute after the first
# build:
#   1. builds everything in build/ with warnings as errors (configuring it,
#      with the tests, the first time);
#   2. runs the tests of the libraries the change touches, and of those
#      above them, with ctest -R (every test with --all);
#   3. clang-format --dry-run -Werror over the C++ sources;
#   4. shellcheck over the shell scripts.
#
#   bash scripts/check.sh              the change against main, committed or not
#   bash scripts/check.sh --base REV   the change against REV
#   bash scripts/check.sh --all        every test
#   bash scripts/check.sh --lint       only 3 and 4 (what CI runs first)
#
# Installs nothing: scripts/test.sh (or scripts/install-deps.sh test) does.
# THERMO_JOBS sets the parallel jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { sed -n '2,17s/^# \{0,1\}//p' "$0"; }

base="" all=no lint_only=no
while [ $# -gt 0 ]; do
  case $1 in
    --base) [ $# -ge 2 ] || { echo "check: --base needs a revision" >&2; exit 2; }
            base=$2; shift ;;
    --all) all=yes ;;
    --lint) lint_only=yes ;;
    -h|--help) usage; exit 0 ;;
    *) echo "check: unknown option '$1' (try --help)" >&2; exit 2 ;;
  esac
  shift
done
jobs=${THERMO_JOBS:-$(nproc)}

need() {
  command -v "$1" >/dev/null ||
    { echo "check: $1 is missing; install it with: bash scripts/install-deps.sh test" >&2; exit 1; }
}

# The project's files, tracked or new (not ignored), matching the patterns;
# outside a git checkout (an unpacked tarball, a CI without git), every such
# file but those of the build folders.
project_files() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -co --exclude-standard -- "$@"
    return
  fi
  local pattern names=()
  for pattern in "$@"; do
    [ ${#names[@]} -eq 0 ] || names+=(-o)
    names+=(-path "./$pattern")
  done
  find . \( -path './build*' -o -path ./.git -o -path ./out \) -prune -o \( "${names[@]}" \) -print |
    sed 's|^\./||' | LC_ALL=C sort
}

lint() {
  local failed=0
  need clang-format
  need shellcheck
  echo "== clang-format"
  mapfile -t sources < <(project_files '*.cpp' '*.h')
  mapfile -t scripts < <(project_files '*.sh' .ci/run)
  if [ ${#sources[@]} -eq 0 ] || [ ${#scripts[@]} -eq 0 ]; then
    echo "check: found no sources or no scripts to check" >&2
    return 1
  fi
  if clang-format --dry-run -Werror "${sources[@]}"; then
    echo "${#sources[@]} C++ files laid out as .clang-format says"
  else
    echo "check: run clang-format -i on the files above" >&2
    failed=1
  fi
  echo "== shellcheck"
  if shellcheck "${scripts[@]}"; then
    echo "${#scripts[@]} shell scripts clean"
  else
    failed=1
  fi
  return "$failed"
}

# The ctest -R pattern for the tests a change to these files may break: a
# library's own tests and those of every library above it (the layers in
# docs/developing.md); empty when no test is affected.
all_tests='.'
affected_pattern() {
  local file folder
  local -A hit=()
  for file in "$@"; do
    folder=${file%%/*}
    [ "$folder" = tests ] && { folder=${file#tests/}; folder=${folder%%/*}; }
    case $folder in
      state|sim|support|CMakeLists.txt) echo "$all_tests"; return ;;
      link) hit+=([link]=1 [settings]=1 [measure]=1 [ports]=1 [history]=1 [publish]=1 [station]=1
                  [ui]=1 [integration]=1) ;;
      settings|measure) hit+=([$folder]=1 [history]=1 [publish]=1 [station]=1 [ui]=1
                              [integration]=1) ;;
      ports) hit+=([$folder]=1 [history]=1 [station]=1 [ui]=1 [integration]=1) ;;
      history|publish) hit+=([$folder]=1 [station]=1 [ui]=1 [integration]=1) ;;
      station) hit+=([station]=1 [publish]=1 [ui]=1 [integration]=1) ;;
      ui|integration) hit+=([$folder]=1) ;;
      packaging) hit+=([packaging]=1) ;;
      scripts) [[ $file == scripts/lib/* ]] && hit+=([ui]=1) ;;
    esac
    # The man pages are held to what --help says.
    [[ $file == ui/* || $file == station/* ]] && hit+=([packaging.man_pages]=1)
  done
  [ ${#hit[@]} -gt 0 ] || return 0
  local IFS='|'
  echo "^(${!hit[*]})(\\.|\$)"
}

if [ "$lint_only" = yes ]; then
  lint
  exit
fi

need cmake
need ninja
started=$SECONDS
echo "== build in build/"
if [ ! -f build/CMakeCache.txt ] || ! grep -q '^THERMO_BUILD_TESTS:BOOL=ON' build/CMakeCache.txt; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTHERMO_WERROR=ON \
    -DTHERMO_BUILD_TESTS=ON >/dev/null
fi
cmake --build build -j "$jobs"

if [ "$all" = yes ] || ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # Without git there is no telling what changed.
  pattern=$all_tests
else
  if [ -z "$base" ]; then
    base=$(git merge-base HEAD main 2>/dev/null || git rev-parse HEAD)
  fi
  mapfile -t changed < <({ git diff --name-only "$base" --; git ls-files -o --exclude-standard; } | sort -u)
  echo "== ${#changed[@]} files changed since $(git rev-parse --short "$base")"
  pattern=$(affected_pattern "${changed[@]}")
fi
status=0
if [ -z "$pattern" ]; then
  echo "== no test is affected"
else
  echo "== ctest -R '$pattern'"
  (cd build && env -u DISPLAY -u DBUS_SESSION_BUS_ADDRESS \
    ctest -R "$pattern" --output-on-failure -j "$jobs" --timeout 600) || status=1
fi
lint || status=1
echo "== $( [ "$status" -eq 0 ] && echo passed || echo FAILED ) in $((SECONDS - started)) s"
exit "$status"
