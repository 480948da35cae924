#!/usr/bin/env bash
# Configures and builds Luxi. Usage: tools/build.sh [--sanitize]
# Prints the build folder on its last line.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build
args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-asan
  args=(-DCMAKE_BUILD_TYPE=Debug -DLUXI_SANITIZE=ON)
fi
[ "${CI:-}" = "true" ] && args+=(-DLUXI_WERROR=ON)
# Rebuilds of several checkouts share compiled objects when ccache is there; nothing needs it.
command -v ccache >/dev/null && args+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

# Configuring every time is cheap and picks up folders that gained a CMakeLists.txt.
if [ -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" >/dev/null
else
  cmake -S . -B "$dir" -G Ninja "${args[@]}" >/dev/null
fi
cmake --build "$dir" -- -j"$(nproc)" >&2
echo "$dir"
