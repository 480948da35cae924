#!/usr/bin/env bash
# What a whole `luxi list` costs, the program's start and end included, against the local
# marketplace in a process of its own:
#  1. the 480-item demo shop (24 listing pages) with every reply held back by LATENCY ms, against
#     its ideal: the program's start (the wall of `luxi list --help`) plus the search and the first
#     page one after the other, then the other 23 pages by the two workers, x LATENCY / 2;
#  2. one listing page of 100,000 lean entries (the 480-item shop grown by 99,520 items, no
#     latency): the program's whole CPU time and its peak memory (maximum RSS).
# Each case runs ROUNDS times, each from a fresh home folder (history, cookies), and prints every
# run with the load average at its start, then the median. A run counts only when it listed every
# item; otherwise the script fails.
#
# Usage: bench/list_bench.sh [--luxi PROGRAM] [--market PROGRAM] [LATENCY [ROUNDS]]
#        default: build/src/app/luxi, build/tools/market/luxi-market, 20 ms, 5 rounds
set -euo pipefail
cd "$(dirname "$0")/.."

luxi=build/src/app/luxi
market=build/tools/market/luxi-market
while [ $# -gt 0 ]; do
  case "$1" in
    --luxi) luxi=$2; shift 2 ;;
    --market) market=$2; shift 2 ;;
    *) break ;;
  esac
done
latency=${1:-20}
rounds=${2:-5}
work=$(mktemp -d /tmp/luxi-list-bench-XXXXXX)
market_pid=
stop_market() {
  if [ -n "$market_pid" ]; then
    kill "$market_pid" 2>/dev/null || true
    wait "$market_pid" 2>/dev/null || true
  fi
  market_pid=
}
trap 'stop_market; rm -rf "$work"' EXIT

# start_market ITEMS ARGS...: the marketplace on a free port; sets LUXI_MARKETPLACE and shop (the
# name of its shop of ITEMS items).
start_market() {
  local items=$1
  shift
  stop_market
  "$market" --port 0 "$@" >"$work/market.out" 2>"$work/market.err" &
  market_pid=$!
  local port=
  for _ in $(seq 1 1200); do
    port=$(sed -n 's/^port \([0-9][0-9]*\)$/\1/p' "$work/market.out" | head -n 1)
    shop=$(sed -n "s/^  \(.*[^ ]\)  ($items items, .*\$/\1/p" "$work/market.err" | head -n 1)
    [ -n "$port" ] && [ -n "$shop" ] && break
    kill -0 "$market_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$port" ] && [ -n "$shop" ] || { echo "the local marketplace did not start" >&2; exit 1; }
  export LUXI_MARKETPLACE=127.0.0.1:$port
}

# run ITEMS ARGS...: one `luxi list` from a fresh home; prints "wall user sys maxrssKB load".
run() {
  local items=$1 home
  shift
  home=$(mktemp -d "$work/home-XXXXXX")
  local load
  load=$(cut -d' ' -f1-3 /proc/loadavg)
  HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config QT_QPA_PLATFORM=offscreen \
    /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$luxi" "$@" >"$work/list.out" 2>"$work/list.err" || {
    echo "luxi $* failed:" >&2
    cat "$work/list.err" >&2
    exit 1
  }
  local lines
  lines=$(wc -l <"$work/list.out")
  if [ -n "$items" ] && [ "$lines" -ne "$items" ]; then
    echo "luxi $* listed $lines items, not $items" >&2
    exit 1
  fi
  rm -rf "$home"
  echo "$(cat "$work/time") $load"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "luxi: $luxi; marketplace: $market; $(nproc) hardware threads; load average $(cut -d' ' -f1-3 /proc/loadavg)"

start_market 480 --latency "$latency"
for _ in $(seq 1 "$rounds"); do run "" list --help; done >"$work/start"
start=$(awk '{ print $1 }' "$work/start" | median)
net=$(awk -v l="$latency" 'BEGIN { printf "%.3f", (2 + 23 / 2) * l / 1000 }')
echo
echo "1. luxi list of the 480-item shop, reply latency $latency ms; program start (luxi list --help) ${start} s"
printf '%6s %8s %8s %8s %8s %10s   %s\n' run wall ideal over cpu "maxrss MB" "load at start"
run 480 list --shop "$shop" >/dev/null  # warm-up
for i in $(seq 1 "$rounds"); do
  read -r wall user sys rss l1 l5 l15 < <(run 480 list --shop "$shop")
  awk -v i="$i" -v w="$wall" -v s="$start" -v n="$net" -v u="$user" -v y="$sys" -v r="$rss" -v l="$l1 $l5 $l15" \
    'BEGIN { printf "%6d %8.3f %8.3f %8.3f %8.3f %10.1f   %s\n", i, w, s + n, w - s - n, u + y, r / 1024, l }'
done | tee "$work/small"
awk '{ print $4 }' "$work/small" | median | xargs printf 'median over ideal: %s s (ideal: start + (2 + 23 / 2) x latency)\n'

start_market 100000 --page-size 100000 --lean-listing --new-items 99520
echo
echo "2. luxi list of one listing page of 100,000 items, no latency"
printf '%6s %8s %8s %10s   %s\n' run wall cpu "maxrss MB" "load at start"
for i in $(seq 1 "$rounds"); do
  read -r wall user sys rss l1 l5 l15 < <(run 100000 list --shop "$shop")
  awk -v i="$i" -v w="$wall" -v u="$user" -v y="$sys" -v r="$rss" -v l="$l1 $l5 $l15" \
    'BEGIN { printf "%6d %8.3f %8.3f %10.1f   %s\n", i, w, u + y, r / 1024, l }'
done | tee "$work/big"
printf 'median cpu %s s, median maxrss %s MB\n' "$(awk '{ print $3 }' "$work/big" | median)" \
  "$(awk '{ print $4 }' "$work/big" | median)"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
