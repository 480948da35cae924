#!/usr/bin/env bash
# Installs what is missing, builds and starts Luxi.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
dir=$(tools/build.sh | tail -n 1)
if [ $# -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display here, and Luxi's window needs one. Without a desktop:" >&2
  echo "  $dir/src/app/luxi export --help    exports item links to CSV headless" >&2
  echo "  tools/screenshot.sh                 saves a picture of the window" >&2
  exit 1
fi
exec "$dir/src/app/luxi" "$@"
