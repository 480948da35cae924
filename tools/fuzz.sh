#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UBSan) in build-fuzz/ and runs
# each in turn on one core, from seeds made of the local marketplace's pages. Prints each target's
# inputs and rate, and the total; ends with status 1 when a target found something (the input is
# kept in build-fuzz/fuzz/findings/). Without clang it says so and does nothing.
# Usage: tools/fuzz.sh [SECONDS [TARGET...]]   SECONDS per target, default 300; targets: page_reading
#        cookie_store export_record item_capture (default all). Not part of tools/test.sh or CI.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang++ >/dev/null; then
  echo "clang++ not found: the fuzz targets are skipped" >&2
  exit 0
fi
seconds=${1:-300}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(page_reading cookie_store export_record item_capture)

tools/install-deps.sh
dir=build-fuzz
if [ ! -f "$dir/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUXI_FUZZ=ON >/dev/null
fi
cmake --build "$dir" --target luxi-fuzz-seeds "${targets[@]/%/_fuzz}" -- -j"$(nproc)" >&2
work=$dir/fuzz
# Seeds follow the code that makes them (the item seeds are cut down by running capture).
rm -rf "$work/seeds"
"$dir/fuzz/luxi-fuzz-seeds" "$work/seeds"
mkdir -p "$work/findings"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}

total=0
found=0
for t in "${targets[@]}"; do
  corpus=$work/corpus/$t
  mkdir -p "$corpus"
  dict=()
  [ -f "fuzz/$t.dict" ] && dict=(-dict="fuzz/$t.dict")
  status=0
  "$dir/fuzz/${t}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    "${dict[@]}" -artifact_prefix="$work/findings/$t-" "$corpus" "$work/seeds/$t" >"$work/$t.log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t.log" | tail -n 1)
  took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$work/$t.log" | tail -n 1)
  runs=${runs:-0}
  [ -n "$took" ] && [ "$took" -gt 0 ] || took=$seconds
  total=$((total + runs))
  if [ "$status" -ne 0 ]; then
    found=1
    echo "$t: FINDING after $runs inputs (see $work/$t.log)"
  else
    echo "$t: $runs inputs in ${took} s, $((runs / took)) a second, nothing found"
  fi
done
echo "all targets: $total inputs"
exit "$found"
