#!/usr/bin/env bash
# Installs everything the project needs on Debian 12 (run as root).
# Debian packages are listed one a line in packages-debian.txt.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

mapfile -t wanted < <(grep -v -E '^\s*(#|$)' "$here/packages-debian.txt")
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# A decimal-comma locale, so that the tests of locale-independent number text run instead of
# skipping.
if ! locale -a 2>/dev/null | grep -qiE '^de_DE\.utf-?8$'; then
  localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "setup: could not build the de_DE.UTF-8 locale; its tests will skip"
fi

# ONNX Runtime (loaded at run time by the face analysis): shared library and C API header, cached in
# third_party/onnxruntime/. Its fetch needs npm (the machine's Node.js may already provide it).
if ! command -v npm >/dev/null 2>&1; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends npm
fi
bash "$here/fetch-onnxruntime.sh"
