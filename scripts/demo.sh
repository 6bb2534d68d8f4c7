#!/usr/bin/env bash
# The main job: builds the module and the demo (no tests or benchmarks), loads it into a headless OBS and draws a picture through the
# filter with a few settings; the pictures before and after go to out/demo/ as PNG files.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(bash "$root/scripts/build.sh" orvane-demo)"
xvfb-run -a -s "-screen 0 1280x1024x24" "$build/tools/orvane-demo" "$root/out/demo" "$root/../shared/photos"
