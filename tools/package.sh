#!/usr/bin/env bash
# Builds the Debian package luxi_VERSION_ARCH.deb with CPack (in build-package/) and prints its path
# on its last line. Install it with `apt install ./build-package/luxi_*.deb`.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
dir=$(tools/build.sh --package luxi luxi-market luxi_package_docs | tail -n 1)
rm -f "$dir"/luxi_*.deb
(cd "$dir" && cpack -G DEB >&2)
ls "$PWD/$dir"/luxi_*.deb
