#!/usr/bin/env bash
# Fetches ONNX Runtime for the face analysis into third_party/onnxruntime/ (ignored by git, cached):
#   lib/libonnxruntime.so.1          the official shared library (1.30, C API version 23), taken from
#                                    the onnxruntime-node package of the npm registry (no scripts run)
#   include/onnxruntime_c_api.h      the C API header, from Debian trixie's libonnxruntime-dev package,
#                                    downloaded under a private apt configuration (nothing is installed)
#   ThirdPartyNotices.txt            the copyright and licence notices of ONNX Runtime and the parts
#                                    it bundles, from the same package (the installer ships them)
# The library is loaded at run time by absolute path; the build only needs the header.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dest="$root/third_party/onnxruntime"
ort_version="1.30.0"
# The library is code that the plug-in loads and runs: only this exact build is accepted.
ort_sha256="ffb75a925ba05e47b235bb66e3e3911714a80b328a9c9425539feb204aa32a23"
mkdir -p "$dest/lib" "$dest/include"

if [ ! -s "$dest/lib/libonnxruntime.so.1" ]; then
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  echo "setup: fetching onnxruntime-node@$ort_version"
  (cd "$work" && npm pack --silent "onnxruntime-node@$ort_version" >/dev/null)
  tar -xzf "$work"/onnxruntime-node-*.tgz -C "$work" package/bin/napi-v6/linux/x64/libonnxruntime.so.1
  got="$(sha256sum "$work/package/bin/napi-v6/linux/x64/libonnxruntime.so.1" | awk '{print $1}')"
  if [ "$got" != "$ort_sha256" ]; then
    echo "setup: libonnxruntime.so.1 has SHA-256 $got, expected $ort_sha256; refusing it" >&2
    exit 1
  fi
  install -m 0644 "$work/package/bin/napi-v6/linux/x64/libonnxruntime.so.1" "$dest/lib/libonnxruntime.so.1.tmp"
  mv "$dest/lib/libonnxruntime.so.1.tmp" "$dest/lib/libonnxruntime.so.1"
  rm -rf "$work"; trap - EXIT
fi

if [ ! -s "$dest/include/onnxruntime_c_api.h" ] || [ ! -s "$dest/ThirdPartyNotices.txt" ]; then
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  # Reuse the Debian mirror this machine already uses, with the suite "trixie".
  mirror="$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null \
            | grep -E '^\s*(URIs:|deb )' | grep -v -i security \
            | sed -E 's/^\s*URIs:\s*//; s/^\s*deb\s+(\[[^]]*\]\s+)?//' | awk '{print $1}' | head -n 1 || true)"
  [ -n "$mirror" ] || { echo "setup: no Debian mirror configured" >&2; exit 1; }
  mkdir -p "$work/etc/preferences.d" "$work/state/lists/partial" "$work/cache/archives/partial"
  echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror trixie main" > "$work/etc/sources.list"
  apt_opts=(-o Dir::Etc::sourcelist="$work/etc/sources.list" -o Dir::Etc::sourceparts=-
            -o Dir::Etc::preferencesparts="$work/etc/preferences.d"
            -o Dir::State="$work/state" -o Dir::State::status=/var/lib/dpkg/status
            -o Dir::Cache="$work/cache" -o APT::Get::List-Cleanup=0 -o Debug::NoLocking=1 -o APT::Sandbox::User=root)
  echo "setup: fetching the ONNX Runtime C API header (trixie libonnxruntime-dev)"
  apt-get "${apt_opts[@]}" update -qq
  (cd "$work" && apt-get "${apt_opts[@]}" download -qq libonnxruntime-dev)
  dpkg-deb -x "$work"/libonnxruntime-dev_*.deb "$work/x"
  header="$(find "$work/x" -name onnxruntime_c_api.h | head -n 1)"
  [ -n "$header" ] || { echo "setup: onnxruntime_c_api.h not found in the package" >&2; exit 1; }
  install -m 0644 "$header" "$dest/include/onnxruntime_c_api.h.tmp"
  mv "$dest/include/onnxruntime_c_api.h.tmp" "$dest/include/onnxruntime_c_api.h"
  notices="$(find "$work/x" -path '*/doc/*' -name copyright | head -n 1)"
  [ -n "$notices" ] || { echo "setup: the package's copyright notices were not found" >&2; exit 1; }
  install -m 0644 "$notices" "$dest/ThirdPartyNotices.txt.tmp"
  mv "$dest/ThirdPartyNotices.txt.tmp" "$dest/ThirdPartyNotices.txt"
  rm -rf "$work"; trap - EXIT
fi
