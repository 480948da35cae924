#!/usr/bin/env bash
# Usage: man_page_test.sh LUXI MAN_PAGE
# The options the manual page lists for `luxi list`, `luxi export`, `luxi history` and `luxi check` are those
# their --help lists, in English and in Chinese.
set -euo pipefail
luxi=$1 page=$2
status=0

# Option lines of --help start with two spaces and the option; continuation lines are indented deeper.
help_options() { env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG="$2" "$luxi" "$1" --help | grep -oE '^  (-h, )?--[a-z-]+' | grep -oE -- '--[a-z-]+' | LC_ALL=C sort -u; }
# The tags of .TP entries in the section "OPTIONS OF LUXI <COMMAND>".
man_options() {
  awk -v section="OPTIONS OF LUXI $(echo "$1" | tr a-z A-Z)" '
    /^\.SH/ { inside = index($0, section) > 0; next }
    inside && tag { print; tag = 0 }
    inside && /^\.TP/ { tag = 1 }' "$page" |
    sed 's/\\-/-/g' | grep -oE -- '--[a-z-]+' | LC_ALL=C sort -u
}

for command in list export history check; do
  man=$(man_options "$command")
  for locale in C zh_CN.UTF-8; do
    help=$(help_options "$command" "$locale")
    if [ -z "$help" ] || [ "$help" != "$man" ]; then
      echo "FAIL: luxi $command: the manual page's options differ from --help in $locale (< --help, > manual page)" >&2
      diff <(echo "$help") <(echo "$man") >&2 || true
      status=1
    fi
  done
done
[ $status -eq 0 ] && echo "man page options: 1 passed, 0 failed"
exit $status
