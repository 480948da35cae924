#!/usr/bin/env bash
# Builds the Debian package and runs lintian on it; fails on any error lintian reports.
# Usage: tools/package-lint.sh [LINTIAN OPTION...] (for example --info to see every tag explained)
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh lintian
deb=$(tools/package.sh | tail -n 1)
lintian --fail-on error "$@" "$deb"
echo "lintian: no error in $(basename "$deb")"
