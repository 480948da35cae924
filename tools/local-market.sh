# Sourced by the scripts that run against the local marketplace (also installed with the package,
# for its demo launcher).
# start_market PROGRAM: starts the marketplace program luxi-market on a free port of 127.0.0.1 and
# exports LUXI_MARKETPLACE; fails when it does not start. stop_market: ends it (safe to call twice).
# run_with_market PROGRAM LUXI [ARGS...]: Luxi run with ARGS against a marketplace started for it
# and stopped when it ends; Luxi's exit status. Without ARGS the window opens told the demo's shops
# (luxi --demo-shops), which start_market leaves in LUXI_DEMO_SHOPS, separated by commas.
market_pid=
market_out=
market_err=

start_market() {
  market_out=$(mktemp)
  market_err=$(mktemp)
  "$1" --port 0 >"$market_out" 2>"$market_err" &
  market_pid=$!
  # The marketplace prints "port N" as its first line once it listens.
  local port=
  for _ in $(seq 1 100); do
    port=$(sed -n 's/^port \([0-9][0-9]*\)$/\1/p' "$market_out" | head -n 1)
    [ -n "$port" ] && break
    kill -0 "$market_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$port" ] || { cat "$market_err" >&2; return 1; }
  export LUXI_MARKETPLACE=127.0.0.1:$port
  # Its shops follow on standard error, one a line: "  NAME  (N items, ...)  ADDRESS".
  local shops=
  for _ in $(seq 1 20); do
    shops=$(sed -n 's/^  \(.*[^ ]\)  ([0-9][0-9]* items, .*$/\1/p' "$market_err" | paste -sd, -)
    [ -n "$shops" ] && break
    sleep 0.1
  done
  export LUXI_DEMO_SHOPS=$shops
}

stop_market() {
  if [ -n "$market_pid" ]; then
    kill "$market_pid" 2>/dev/null || true
    wait "$market_pid" 2>/dev/null || true
  fi
  market_pid=
  if [ -n "$market_out" ]; then rm -f "$market_out"; fi
  if [ -n "$market_err" ]; then rm -f "$market_err"; fi
  market_out=
  market_err=
}

run_with_market() {
  local market=$1 luxi=$2 name
  name=$(basename "$0")
  shift 2
  trap stop_market EXIT
  trap 'exit 130' INT TERM
  if ! start_market "$market"; then
    echo "$name: the local marketplace did not start" >&2
    return 1
  fi
  echo "$name: marketplace at http://$LUXI_MARKETPLACE/ (open it in a browser for shops and item links)" >&2
  sed -n 's/^  \(.*\)  ([0-9][0-9]* items, \(.*\)$/  \1  (\2/p' "$market_err" >&2
  [ $# -eq 0 ] && set -- --demo-shops "$LUXI_DEMO_SHOPS"
  local status=0
  "$luxi" "$@" || status=$?
  return "$status"
}
