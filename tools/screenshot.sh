#!/usr/bin/env bash
# Starts Luxi on a virtual X display (Xvfb) with the category window shown and saves a PNG of the
# main window and the category window docked beside it. Needs no desktop.
# Usage: tools/screenshot.sh [out.png]        (default: build/luxi-window.png)
# LUXI_BINARY=path uses an already built program instead of building one.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/luxi-window.png}")
binary=${LUXI_BINARY:-}
if [ -z "$binary" ]; then
  dir=$(tools/build.sh | tail -n 1)
  binary="$dir/src/app/luxi"
fi
binary=$(realpath "$binary")
mkdir -p "$(dirname "$out")"
raw=$(mktemp --suffix=.png)
trap 'rm -f "$raw"' EXIT

# Inside the virtual display: start the program, wait for its window, grab the screen, end it.
export LUXI_BINARY_RUN=$binary LUXI_RAW_SHOT=$raw
xvfb-run -a -s "-screen 0 1280x720x24 -br" bash -c '
  set -u
  LUXI_SHOW_CATEGORY_WINDOW=1 QT_QPA_PLATFORM=xcb "$LUXI_BINARY_RUN" >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 1 50); do
    if command -v xwininfo >/dev/null && xwininfo -root -tree 2>/dev/null | grep -q "鹭溪"; then break; fi
    sleep 0.2
  done
  sleep 1
  import -window root "$LUXI_RAW_SHOT"
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  true
'
# The root window is black; trimming leaves the two windows.
convert "$raw" -trim +repage "$out"
echo "$out"
