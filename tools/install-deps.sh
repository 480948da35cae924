#!/usr/bin/env bash
# Installs the Debian packages Luxi needs to build, test, package and run; quiet when all are
# present. Usage: tools/install-deps.sh [PACKAGE...] (more packages a script needs, such as lintian)
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev libgl-dev qt6-translations-l10n qt6-l10n-tools
  libboost-regex-dev libjson-c-dev libcurl4-openssl-dev libpsl-dev libcpp-httplib-dev libturbojpeg0-dev
  libsqlite3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-wqy-microhei
  xvfb xauth imagemagick xdotool curl
  librsvg2-bin
  dpkg-dev file desktop-file-utils
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}" >&2
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq >/dev/null
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
