#!/usr/bin/env bash
# Starts Luxi on a virtual X display (Xvfb) with the category window shown and saves a PNG of the
# main window and the category window docked beside it. Needs no desktop.
# Usage: tools/screenshot.sh [--filled | --shop NAME] [out.png]   (default: build/luxi-window.png)
#   --filled    the main window alone, as a seller uses it with item links: starts the local
#               marketplace, pastes the item links of its front page into the links box, clicks
#               添加链接 and selects two rows before the picture.
#   --shop NAME as a seller finds a shop: starts the local marketplace, types NAME into the shop
#               name box, clicks 分类查, closes "查询完毕。", selects a group of the category tree
#               docked beside the window and two rows of its items (docs/luxi-window.png is made so, with 杭城潮流馆).
# LUXI_BINARY=path uses an already built program (and the marketplace built beside it).
set -euo pipefail
cd "$(dirname "$0")/.."
filled=0
shop=
if [ "${1:-}" = "--filled" ]; then
  filled=1
  shift
elif [ "${1:-}" = "--shop" ]; then
  shop=${2:?screenshot: --shop needs a shop name}
  shift 2
fi
out=$(realpath -m "${1:-build/luxi-window.png}")
binary=${LUXI_BINARY:-}
if [ -z "$binary" ]; then
  dir=$(tools/build.sh | tail -n 1)
  binary="$dir/src/app/luxi"
fi
binary=$(realpath "$binary")
mkdir -p "$(dirname "$out")"
raw=$(mktemp --suffix=.png)
source tools/local-market.sh
trap 'stop_market; rm -f "$raw" "$raw.cookies" "$raw.history"*' EXIT

links=
if [ "$filled" = 1 ] || [ -n "$shop" ]; then
  start_market "$(dirname "$binary")/../../tools/market/luxi-market" 2>/dev/null || { echo "screenshot: the local marketplace did not start" >&2; exit 1; }
  # A cookie file and a history of its own, so the picture never touches the user's.
  export LUXI_COOKIE_FILE=$raw.cookies LUXI_HISTORY_FILE=$raw.history
fi
if [ "$filled" = 1 ]; then
  # The item links the marketplace's front page lists, one per line.
  links=$(curl -s "http://$LUXI_MARKETPLACE/" | grep -o "http://$LUXI_MARKETPLACE/item.htm?id=[0-9]*" | awk '!seen[$0]++')
  [ -n "$links" ] || { echo "screenshot: no item links on the marketplace's front page" >&2; exit 1; }
fi

# Inside the virtual display: start the program, wait for its window, act as a seller (--filled),
# grab the screen, end it. Points are the controls' places in the window (the designed layout).
export LUXI_BINARY_RUN=$binary LUXI_RAW_SHOT=$raw LUXI_SHOT_LINKS=$links LUXI_SHOT_SHOP=$shop
[ "$filled" = 1 ] || [ -n "$shop" ] && LUXI_SHOW_CATEGORY_WINDOW=0 || LUXI_SHOW_CATEGORY_WINDOW=1
export LUXI_SHOW_CATEGORY_WINDOW
xvfb-run -a -s "-screen 0 1280x720x24 -wr" bash -c '
  set -u
  QT_QPA_PLATFORM=xcb "$LUXI_BINARY_RUN" >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 1 50); do
    if command -v xwininfo >/dev/null && xwininfo -root -tree 2>/dev/null | grep -q "鹭溪"; then break; fi
    sleep 0.2
  done
  sleep 1
  if [ -n "$LUXI_SHOT_LINKS" ]; then
    window=$(xdotool search --name "鹭溪" | head -n 1)
    at() { xdotool mousemove --window "$window" "$1" "$2"; }
    at 579 280; xdotool click 1; sleep 0.3                       # the links box
    while read -r link; do xdotool type --delay 2 "$link"; xdotool key Return; done <<<"$LUXI_SHOT_LINKS"
    at 686 138; xdotool click 1                                  # 添加链接
    sleep 4
    at 110 130; xdotool click 1                                  # a row of the item list
    at 110 172; xdotool keydown ctrl click 1 keyup ctrl          # and one more
    at 700 480; sleep 0.5
  fi
  if [ -n "$LUXI_SHOT_SHOP" ]; then
    window=$(xdotool search --name "鹭溪" | head -n 1)
    at() { xdotool mousemove --window "$window" "$1" "$2"; }
    at 579 95; xdotool click 1; sleep 0.3                        # the shop name box
    xdotool type --delay 50 "$LUXI_SHOT_SHOP"; sleep 0.3
    at 579 138; xdotool click 1                                  # 分类查
    sleep 5
    xdotool key Return; sleep 0.5                                # closes "查询完毕。"
    xdotool mousemove --window "$window" -- -150 120; xdotool click 1  # a group of the docked tree, below its top node
    sleep 0.5
    at 110 130; xdotool click 1                                  # a row of the item list
    at 110 172; xdotool keydown ctrl click 1 keyup ctrl          # and one more
    at 700 480; sleep 0.5
  fi
  import -window root "$LUXI_RAW_SHOT"
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  true
'
# The root window is white; trimming leaves the windows, white where the category window is shorter.
convert "$raw" -trim +repage "$out"
echo "$out"
