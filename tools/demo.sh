#!/usr/bin/env bash
# Installs what is missing, builds, starts the local marketplace on a free port and Luxi pointed at
# it; the marketplace stops when Luxi ends. Extra arguments go to Luxi.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
dir=$(tools/build.sh | tail -n 1)

out=$(mktemp)
market=
cleanup() {
  if [ -n "$market" ]; then
    kill "$market" 2>/dev/null || true
    wait "$market" 2>/dev/null || true
  fi
  rm -f "$out"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

"$dir/tools/market/luxi-market" --port 0 >"$out" &
market=$!

# The marketplace prints "port N" as its first line once it listens.
port=
for _ in $(seq 1 100); do
  port=$(sed -n 's/^port \([0-9][0-9]*\)$/\1/p' "$out" | head -n 1)
  [ -n "$port" ] && break
  kill -0 "$market" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "demo: the local marketplace did not start" >&2
  exit 1
fi

export LUXI_MARKETPLACE=127.0.0.1:$port
echo "demo: marketplace at http://$LUXI_MARKETPLACE/ (open it in a browser for shops and item links)" >&2
status=0
"$dir/src/app/luxi" "$@" || status=$?
exit "$status"
