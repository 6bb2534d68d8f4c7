#!/usr/bin/env bash
# The main job: builds the module and loads it into a headless OBS, printing what OBS logged.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(bash "$root/scripts/build.sh")"
xvfb-run -a -s "-screen 0 1280x1024x24" "$build/tools/orvane-demo"
