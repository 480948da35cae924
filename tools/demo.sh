#!/usr/bin/env bash
# Installs what is missing, builds, starts the local marketplace on a free port and Luxi pointed at
# it; the marketplace stops when Luxi ends. Extra arguments go to Luxi.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
dir=$(tools/build.sh | tail -n 1)

source tools/local-market.sh
status=0
run_with_market "$dir/tools/market/luxi-market" "$dir/src/app/luxi" "$@" || status=$?
exit "$status"
