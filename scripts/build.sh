#!/usr/bin/env bash
# Installs what is missing, configures and builds: everything, or only the targets named as
# arguments (with what they depend on). BUILD_DIR (default build) and
# ORVANE_SANITIZE=1 (AddressSanitizer + UndefinedBehaviorSanitizer, default build-asan),
# ORVANE_TSAN=1 (ThreadSanitizer, default build-tsan) or ORVANE_RELEASE=1 (the product alone, no
# tests or benchmarks, as a packager builds it: Release, default build-release) may be set, and
# ORVANE_CMAKE_ARGS adds cmake arguments after those (e.g. the tests in Release:
# BUILD_DIR=build-reltests ORVANE_CMAKE_ARGS=-DCMAKE_BUILD_TYPE=Release).
set -euo pipefail
# Progress goes to standard error; the last line on standard output is the build folder.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup-deps.sh" >&2
sanitize="${ORVANE_SANITIZE:-0}"
if [ "${ORVANE_TSAN:-0}" = "1" ]; then
  build="${BUILD_DIR:-$root/build-tsan}"
  extra=(-DORVANE_TSAN=ON -DCMAKE_BUILD_TYPE=Debug)
elif [ "$sanitize" = "1" ]; then
  build="${BUILD_DIR:-$root/build-asan}"
  extra=(-DORVANE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
elif [ "${ORVANE_RELEASE:-0}" = "1" ]; then
  build="${BUILD_DIR:-$root/build-release}"
  extra=(-DCMAKE_BUILD_TYPE=Release -DORVANE_BUILD_TESTS=OFF -DORVANE_BUILD_BENCH=OFF)
else
  build="${BUILD_DIR:-$root/build}"
  extra=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
fi
# A compiler cache, when the machine has one, is shared by every checkout of the project.
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$root"
  extra+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# Split on spaces: the arguments are cmake's -D settings.
read -r -a more <<<"${ORVANE_CMAKE_ARGS:-}"
extra+=("${more[@]}")
cmake -S "$root" -B "$build" -G Ninja "${extra[@]}" >&2
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$build" --parallel "$(nproc)" "${targets[@]}" >&2
echo "$build"
