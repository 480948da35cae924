#!/usr/bin/env bash
# Builds the item capture fuzz target with clang (libFuzzer, AddressSanitizer, UBSan) in build-fuzz/
# and runs it. Usage: tools/fuzz.sh [SECONDS] (default 300). Without clang it says so and does
# nothing. Not part of tools/test.sh or CI.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang++ >/dev/null; then
  echo "clang++ not found: the fuzz target is skipped" >&2
  exit 0
fi
tools/install-deps.sh
dir=build-fuzz
if [ ! -f "$dir/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUXI_FUZZ=ON >/dev/null
fi
cmake --build "$dir" --target item_capture_fuzz luxi-capture-seeds -- -j"$(nproc)" >&2
corpus=$dir/fuzz/corpus
if [ ! -d "$corpus" ]; then
  "$dir/fuzz/luxi-capture-seeds" "$corpus"
fi
mkdir -p "$dir/fuzz/findings"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
"$dir/fuzz/item_capture_fuzz" -max_total_time="${1:-300}" -timeout=60 -rss_limit_mb=4096 \
  -dict=fuzz/item_capture.dict -artifact_prefix="$dir/fuzz/findings/" "$corpus"
