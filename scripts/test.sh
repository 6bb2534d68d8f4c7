#!/usr/bin/env bash
# Builds everything and runs the whole test suite (OBS tests inside a virtual X server).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(bash "$root/scripts/build.sh")"
cd "$build"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-suppressions=$root/tests/tsan-libraries.supp}"
# The test programs come and go on one virtual X server; without -noreset it resets each time the
# last of them leaves and drops whatever connects meanwhile (a panel test's browser process).
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --output-on-failure --parallel "$(nproc)" "$@"
