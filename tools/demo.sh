#!/usr/bin/env bash
# Installs what is missing, builds, starts the local marketplace on a free port and Luxi pointed at
# it; the marketplace stops when Luxi ends. Extra arguments go to Luxi.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
dir=$(tools/build.sh | tail -n 1)

source tools/local-market.sh
trap stop_market EXIT
trap 'exit 130' INT TERM
if ! start_market "$dir"; then
  echo "demo: the local marketplace did not start" >&2
  exit 1
fi

echo "demo: marketplace at http://$LUXI_MARKETPLACE/ (open it in a browser for shops and item links)" >&2
status=0
"$dir/src/app/luxi" "$@" || status=$?
exit "$status"
