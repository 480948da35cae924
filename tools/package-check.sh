#!/usr/bin/env bash
# Builds the Debian package, installs it with apt, checks what it installed (the programs run, the
# manual page, the desktop entries, the demo launcher against its own marketplace), then purges it
# and checks that none of its files is left behind. Changes the machine's installed packages: run it
# as root or with sudo, where luxi is not installed.
set -euo pipefail
cd "$(dirname "$0")/.."
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if dpkg-query -W -f='${Status}' luxi 2>/dev/null | grep -q 'install ok installed'; then
  echo "package-check: luxi is installed already; remove it first (apt remove luxi)" >&2
  exit 1
fi
deb=$(tools/package.sh | tail -n 1)
status=0
fail() { echo "FAIL: $*" >&2; status=1; }
scratch=$(mktemp -d)
files=
purge() {
  DEBIAN_FRONTEND=noninteractive $sudo apt-get purge -y -qq luxi >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap purge EXIT

DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "$deb" >/dev/null
files=$(dpkg -L luxi)
echo "$files" | grep -qx /usr/bin/luxi || fail "no /usr/bin/luxi"

# Dependencies came from the programs' libraries.
depends=$(dpkg-query -W -f='${Depends}' luxi)
for library in libqt6widgets6 libcurl4 libjson-c5 libturbojpeg0; do
  echo "$depends" | grep -q "$library" || fail "Depends lacks $library: $depends"
done
for program in /usr/bin/luxi /usr/lib/luxi/luxi-market; do
  ! ldd "$program" | grep -q "not found" || fail "$program: a library is missing"
done

luxi --help | grep -q "luxi export" || fail "luxi --help"
[ "$(man -w luxi 2>/dev/null)" = /usr/share/man/man1/luxi.1.gz ] || fail "man luxi does not find the page"
MANWIDTH=100 man luxi 2>/dev/null | grep -q -- "--retries" || fail "man luxi does not show the options"
desktop-file-validate /usr/share/applications/luxi.desktop /usr/share/applications/luxi-demo.desktop ||
  fail "desktop-file-validate"

# The demo launcher starts its marketplace, runs Luxi against it and stops it again.
export LUXI_COOKIE_FILE=$scratch/cookies.txt LUXI_HISTORY_FILE=$scratch/history.sqlite LUXI_HISTORY_FILE=$scratch/history.sqlite
/usr/lib/luxi/luxi-demo list --shop 老街杂货铺 --out "$scratch/items.txt" 2>"$scratch/demo.err" ||
  fail "the demo launcher: $(tail -n 3 "$scratch/demo.err")"
[ "$(wc -l <"$scratch/items.txt" 2>/dev/null)" = 35 ] || fail "the demo shop 老街杂货铺 did not list its 35 items"
pgrep -f /usr/lib/luxi/luxi-market >/dev/null && fail "the demo's marketplace is still running"

DEBIAN_FRONTEND=noninteractive $sudo apt-get purge -y -qq luxi >/dev/null
while read -r path; do
  # Folders the package shares with others (/usr, /usr/share/man/man1, ...) stay.
  [ -e "$path" ] && ! [ -d "$path" ] && fail "left behind: $path"
done <<<"$files"
[ -e /usr/lib/luxi ] && fail "left behind: /usr/lib/luxi"
[ -e /usr/share/doc/luxi ] && fail "left behind: /usr/share/doc/luxi"

[ $status -eq 0 ] && echo "package check: $(basename "$deb") installs, works and goes away cleanly"
exit $status
