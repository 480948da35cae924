#!/usr/bin/env bash
# Usage: package_contents_test.sh BUILD_DIR VERSION
# Installs the build into a scratch root as CPack does and checks the files the package will hold,
# its desktop entries and the version its documents carry.
set -euo pipefail
build=$1 version=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null

expected="usr/bin/luxi
usr/lib/luxi/local-market.sh
usr/lib/luxi/luxi-demo
usr/lib/luxi/luxi-market
usr/share/applications/luxi-demo.desktop
usr/share/applications/luxi.desktop
usr/share/doc/luxi/changelog.gz
usr/share/doc/luxi/copyright
usr/share/icons/hicolor/128x128/apps/luxi.png
usr/share/icons/hicolor/16x16/apps/luxi.png
usr/share/icons/hicolor/22x22/apps/luxi.png
usr/share/icons/hicolor/24x24/apps/luxi.png
usr/share/icons/hicolor/256x256/apps/luxi.png
usr/share/icons/hicolor/32x32/apps/luxi.png
usr/share/icons/hicolor/48x48/apps/luxi.png
usr/share/icons/hicolor/64x64/apps/luxi.png
usr/share/icons/hicolor/scalable/apps/luxi.svg
usr/share/man/man1/luxi.1.gz"
actual=$(cd "$root" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
diff <(echo "$expected") <(echo "$actual") || fail "the package's files differ (< expected, > installed)"
for program in usr/bin/luxi usr/lib/luxi/luxi-demo usr/lib/luxi/luxi-market; do
  [ -x "$root/$program" ] || fail "$program is not executable"
done
[ -x "$root/usr/lib/luxi/local-market.sh" ] && fail "local-market.sh is sourced, not run: it must not be executable"

# key=value of a desktop entry (the first of that key)
entry() { sed -n "s/^$2=//p" "$root/usr/share/applications/$1" | head -n 1; }
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root"/usr/share/applications/*.desktop || fail "desktop-file-validate"
else
  fail "desktop-file-validate is missing (tools/install-deps.sh installs it)"
fi
[ "$(entry luxi.desktop Name)" = "鹭溪" ] || fail "luxi.desktop: Name"
[ "$(entry luxi.desktop 'Name\[en\]')" = "Luxi" ] || fail "luxi.desktop: Name[en]"
[ "$(entry luxi-demo.desktop Name)" = "鹭溪（演示）" ] || fail "luxi-demo.desktop: Name"
[ -x "$root/usr/bin/$(entry luxi.desktop Exec)" ] || fail "luxi.desktop: Exec is not the installed program"
[ -x "$root$(entry luxi-demo.desktop Exec)" ] || fail "luxi-demo.desktop: Exec is not the installed launcher"
for e in luxi.desktop luxi-demo.desktop; do
  [ -f "$root/usr/share/icons/hicolor/scalable/apps/$(entry $e Icon).svg" ] || fail "$e: Icon is not the installed icon"
done

# Each PNG is the size its folder names.
for png in "$root"/usr/share/icons/hicolor/*x*/apps/luxi.png; do
  size=$(basename "$(dirname "$(dirname "$png")")")
  file "$png" | grep -q "PNG image data, ${size/x/ x }," || fail "$png is not a ${size} PNG"
done

zcat "$root/usr/share/doc/luxi/changelog.gz" | head -n 1 | grep -q "^luxi ($version) " ||
  fail "the changelog's last entry is not version $version"
zcat "$root/usr/share/man/man1/luxi.1.gz" | grep -q "^\.TH LUXI 1 .*\"Luxi $version\"" ||
  fail "the manual page does not name version $version"

[ $status -eq 0 ] && echo "package contents: 1 passed, 0 failed"
exit $status
