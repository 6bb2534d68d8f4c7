#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in a configuration of their own and runs them.
#
#   bash scripts/fuzz.sh [SECONDS [TARGET...]]   build, then run each target SECONDS (default 600)
#   bash scripts/fuzz.sh --build-only            only build
#   bash scripts/fuzz.sh --run-only SECONDS TARGET...
#
# Targets: fuzz_douyin_zip (zip entry reader and DEFLATE decoder), fuzz_douyin_export (the Douyin
# export reader), fuzz_ruler_meta (the recognition ruler folder's meta.txt), fuzz_makeup_material
# (the makeup material reader and the tiles of what it accepts; it starts from the built-in
# material, no seeds needed), fuzz_depth_reply (the depth exchange block's reply reader, from an
# empty corpus), fuzz_panel_message (page messages through the panel bridge; it builds valid
# envelopes and edits itself, no seeds needed), fuzz_scheme (scheme files: the protected container
# under a test key and the scheme text), fuzz_studio_texts (the extra grade block and face
# refinement rows; the first byte picks), fuzz_profile_files (profile, options and face files, the
# strict profile JSON, backup manifests; the first byte picks), fuzz_profile_backup (a whole
# backup imported into an empty store under a test cryptography provider), fuzz_journal (the
# install journal), fuzz_group_record (the uninstall-group record), fuzz_signed_manifest (signed envelopes, update manifests signed with a test key, update
# notices), fuzz_picture_header (screenshot file headers and the
# screenshot import's decode, from the written pictures), fuzz_installer_texts
# (the installer's discovery index, OBS's log head and plug-in manager text, code-integrity event
# XML; the first byte picks). FUZZ_BUILD_DIR
# (default build-fuzz), FUZZ_CORPUS_DIR (default
# build-fuzz/corpus: inputs found worth keeping, one folder per target), FUZZ_SEED_DIR (starting
# inputs, one folder per target; default: made by the test fixture script), FUZZ_JOBS and
# FUZZ_RUNS (stop a target after this many executions, before its time is up) may be set. The build also writes well-formed files of the project's own formats (fuzz_seeds) into
# the build folder's written-seeds/, which each run reads beside its seeds. A target with a
# dictionary of its format's words in tests/fuzz/dict/ is run with it. A crash
# leaves its input in the build folder's artifacts/ and fails the script.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
corpus="${FUZZ_CORPUS_DIR:-$build/corpus}"
all_targets=(fuzz_douyin_zip fuzz_douyin_export fuzz_ruler_meta fuzz_makeup_material fuzz_depth_reply fuzz_panel_message
  fuzz_scheme fuzz_studio_texts fuzz_profile_files fuzz_profile_backup fuzz_journal fuzz_group_record
  fuzz_signed_manifest fuzz_picture_header fuzz_installer_texts)

build_targets() {
  local launcher=()
  if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" \
    -DORVANE_FUZZ=ON -DORVANE_BUILD_TESTS=OFF -DORVANE_BUILD_BENCH=OFF >/dev/null
  local args=()
  for t in "${all_targets[@]}" fuzz_seeds; do args+=(--target "$t"); done
  cmake --build "$build" --parallel "${FUZZ_JOBS:-3}" "${args[@]}"
  rm -rf "$build/written-seeds"
  "$build/tests/fuzz/fuzz_seeds" "$build/written-seeds"
}

seed_dir() {
  if [ -n "${FUZZ_SEED_DIR:-}" ]; then
    echo "$FUZZ_SEED_DIR"
    return
  fi
  local made="$build/seeds"
  [ -f "$made/stamp" ] || python3 "$root/tests/plugin/douyin/make_fixtures.py" "$made" >&2
  echo "$made/seeds"
}

run_target() {
  local seconds="$1" target="$2" name="${2#fuzz_douyin_}"
  local seeds
  seeds="$(seed_dir)"
  mkdir -p "$corpus/$name" "$seeds/$name" "$build/artifacts"
  local dict=() runs=()
  [ -n "${FUZZ_RUNS:-}" ] && runs=(-runs="$FUZZ_RUNS")
  [ -f "$root/tests/fuzz/dict/$target.dict" ] && dict=(-dict="$root/tests/fuzz/dict/$target.dict")
  local written=()
  [ -d "$build/written-seeds/$target" ] && written=("$build/written-seeds/$target")
  echo "fuzz: $target for $seconds s"
  ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" "$build/tests/fuzz/$target" "${dict[@]}" "${runs[@]}" \
    -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2560 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$name-" "$corpus/$name" "$seeds/$name" "${written[@]}"
}

case "${1:-}" in
  --build-only)
    build_targets
    ;;
  --run-only)
    seconds="$2"
    shift 2
    for t in "$@"; do run_target "$seconds" "$t"; done
    ;;
  *)
    seconds="${1:-600}"
    [ $# -gt 0 ] && shift
    targets=("$@")
    [ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")
    build_targets
    for t in "${targets[@]}"; do run_target "$seconds" "$t"; done
    ;;
esac
