#!/usr/bin/env bash
# Makes the project's own recognition ruler, data/face/anchor_ruler, from the public-domain and
# CC0 photos beside the project (../shared/photos; see its README for sources and licences) with
# the real face models (../shared/models). The photos of the two people the recognition checks
# measure (obama.jpg, obama2.jpg, biden_portrait.jpg) are left out, so the ruler is measured on
# faces it never learnt from. Run from anywhere; BUILD_DIR names the build folder (default build).
# The same pictures, options and seed give the same folder.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${BUILD_DIR:-$root/build}"
shared="${ORVANE_SHARED_DIR:-$root/../shared}"
cmake --build "$build" --target orvane-make-ruler orvane-measure-ruler >&2
photos="$shared/photos"
"$build/tools/ruler/orvane-make-ruler" --faces "$shared/models" --out "$root/data/face/anchor_ruler" \
  --version orvane-ruler-1 --seed 54 --variants 24 --outputs 256 --damping 1 \
  "$photos/astronaut.png" "$photos/laos.jpg" "$photos/model_face.jpg" "$photos/woman_portrait.jpg"
# How well it separates people on every photo (genuine and impostor similarities side by side).
"$build/tools/ruler/orvane-measure-ruler" --faces "$shared/models" --ruler "$root/data/face/anchor_ruler" \
  "A=$photos/obama.jpg" "A=$photos/obama2.jpg" "B=$photos/biden_portrait.jpg" \
  "$photos/astronaut.png" "$photos/laos.jpg" "$photos/model_face.jpg" "$photos/woman_portrait.jpg"
