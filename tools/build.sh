#!/usr/bin/env bash
# Configures and builds Luxi. Usage: tools/build.sh [--sanitize | --package [TARGET...]]
# --package: the build the Debian package is made from (build-package/), only the targets named.
# Prints the build folder on its last line.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build
args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
targets=()
case "${1:-}" in
  --sanitize)
    dir=build-asan
    args=(-DCMAKE_BUILD_TYPE=Debug -DLUXI_SANITIZE=ON)
    ;;
  --package)
    # The same flags as build/, so compiled objects are shared; installing builds nothing more.
    dir=build-package
    args+=(-DLUXI_BENCH=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON)
    shift
    [ $# -gt 0 ] && targets=(--target "$@")
    ;;
esac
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
cmake --build "$dir" "${targets[@]}" -- -j"$(nproc)" >&2
echo "$dir"
