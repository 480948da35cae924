# Sourced by the scripts that run against the local marketplace.
# start_market BUILD_DIR: starts luxi-market on a free port of 127.0.0.1 and exports
# LUXI_MARKETPLACE; fails when it does not start. stop_market: ends it (safe to call twice).
market_pid=
market_out=

start_market() {
  market_out=$(mktemp)
  "$1/tools/market/luxi-market" --port 0 >"$market_out" &
  market_pid=$!
  # The marketplace prints "port N" as its first line once it listens.
  local port=
  for _ in $(seq 1 100); do
    port=$(sed -n 's/^port \([0-9][0-9]*\)$/\1/p' "$market_out" | head -n 1)
    [ -n "$port" ] && break
    kill -0 "$market_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$port" ] || return 1
  export LUXI_MARKETPLACE=127.0.0.1:$port
}

stop_market() {
  if [ -n "$market_pid" ]; then
    kill "$market_pid" 2>/dev/null || true
    wait "$market_pid" 2>/dev/null || true
  fi
  market_pid=
  if [ -n "$market_out" ]; then rm -f "$market_out"; fi
  market_out=
}
