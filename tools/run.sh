#!/usr/bin/env bash
# Installs what is missing, builds and starts Luxi.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
dir=$(tools/build.sh | tail -n 1)
exec "$dir/src/app/luxi" "$@"
