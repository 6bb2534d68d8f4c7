#!/usr/bin/env bash
# Makes the recognition ruler learnt from the labelled face set beside the project
# (../shared/faces/lfw; its README says what it is) with the real face models (../shared/models):
# both rulers learnt from every person of the set, with the within-person whitening regularised
# (--within-floor), the thresholds calibrated on held-out people (see
# orvane-make-ruler --help), written to BUILD_DIR/ruler/labelled-ruler (not shipped: see the
# README's section on the recognition ruler). No photo of the set ships. Run by hand, from
# anywhere; BUILD_DIR names the build folder (default build). The faces found are kept in
# BUILD_DIR/ruler/lfw-faces.cache: the first run finds 13,227 faces (about 20 minutes on three
# threads); learning both rulers six times (five held-out groups for the thresholds) takes 10 to 20
# minutes more. The same set, models and options give the same folder,
# byte for byte.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${BUILD_DIR:-$root/build}"
shared="${ORVANE_SHARED_DIR:-$root/../shared}"
cmake --build "$build" --target orvane-make-ruler orvane-measure-ruler >&2
mkdir -p "$build/ruler"
"$build/tools/ruler/orvane-make-ruler" --faces "$shared/models" --labelled "$shared/faces/lfw" \
  --cache "$build/ruler/lfw-faces.cache" --out "$build/ruler/labelled-ruler" \
  --version orvane-ruler-2 --components 400 --outputs 200 --weighting 2 --spread-floor 0.1 \
  --within-floor 0.1 --groups 5 --threads 3
# How the labelled ruler scores the photos beside the project (genuine and impostor similarities side
# by side; obama.jpg and obama2.jpg show one person).
photos="$shared/photos"
"$build/tools/ruler/orvane-measure-ruler" --faces "$shared/models" --ruler "$build/ruler/labelled-ruler" \
  "A=$photos/obama.jpg" "A=$photos/obama2.jpg" "B=$photos/biden_portrait.jpg" \
  "$photos/astronaut.png" "$photos/laos.jpg" "$photos/model_face.jpg" "$photos/woman_portrait.jpg"
