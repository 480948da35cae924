#!/usr/bin/env bash
# Usage: translations_test.sh LUPDATE SOURCE_DIR TS_FILE
# Every text of the command line has its Chinese translation in the .ts kept in the tree: lupdate run
# over the sources changes nothing in it, and no entry is left unfinished.
set -euo pipefail
lupdate=$1 sources=$2 ts=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$ts" "$scratch/luxi_zh.ts"
"$lupdate" -silent -no-obsolete -locations none -tr-function-alias tr+=say "$sources" \
  -ts "$scratch/luxi_zh.ts" >/dev/null 2>&1
if ! cmp -s "$ts" "$scratch/luxi_zh.ts" || grep -q 'type="unfinished"' "$ts"; then
  echo "FAIL: texts of the command line without their translation:" >&2
  diff "$ts" "$scratch/luxi_zh.ts" >&2 || true
  grep -B2 'type="unfinished"' "$ts" >&2 || true
  echo "Build the target luxi_update_translations, then translate the entries marked unfinished in $ts." >&2
  exit 1
fi
echo "translations: 1 passed, 0 failed"
