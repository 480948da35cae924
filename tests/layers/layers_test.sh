#!/usr/bin/env bash
# Usage: layers_test.sh SOURCE_DIR
# Each folder of src/ includes only its own headers and those of the folders below it, and its
# CMake target links only the targets of those folders: a header of an upper layer included from
# below, or a library linked upward, fails naming the file and the line.
set -euo pipefail
src=$1/src
status=0

# The folders from the ground up, each with the folders it may use besides itself.
declare -A may_use=(
  [text]=""
  [runtime]="text"
  [web]="text runtime"
  [history]="text runtime"
  [model]="text runtime"
  [shop]="text runtime web history model"
  [export]="text runtime web history model shop"
  [gui]="text runtime web history model shop export"
  [app]="text runtime web history model shop export gui"
)
# The library each folder builds (app's is the command line's).
declare -A target=([text]=luxi_text [runtime]=luxi_runtime [web]=luxi_web [history]=luxi_history
  [model]=luxi_model [shop]=luxi_shop [export]=luxi_export [gui]=luxi_gui [app]=luxi_cli)

allowed() { [ "$1" = "$2" ] || [[ " ${may_use[$1]} " == *" $2 "* ]]; }

for folder in "${!may_use[@]}"; do
  [ -d "$src/$folder" ] || { echo "FAIL: src/$folder is missing" >&2; status=1; continue; }
  # #include "other/..." lines of every file of the folder.
  while IFS=: read -r file line used; do
    if [ -z "${may_use[$used]+known}" ]; then
      echo "FAIL: ${file#"$1"/}:$line includes from src/$used, which is no layer" >&2
      status=1
    elif ! allowed "$folder" "$used"; then
      echo "FAIL: ${file#"$1"/}:$line: src/$folder includes from src/$used (it may use only: ${may_use[$folder]:-nothing})" >&2
      status=1
    fi
  done < <(grep -rnoE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z_]+/' "$src/$folder" |
           sed -E 's/^([^:]+):([0-9]+):.*"([a-z_]+)\/$/\1:\2:\3/')
  # The project's libraries named in the folder's CMakeLists.txt.
  for name in $(grep -oE '\bluxi_[a-z_]+\b' "$src/$folder/CMakeLists.txt" | sort -u); do
    for other in "${!target[@]}"; do
      if [ "${target[$other]}" = "$name" ] && ! allowed "$folder" "$other"; then
        echo "FAIL: src/$folder/CMakeLists.txt links $name of src/$other (it may use only: ${may_use[$folder]:-nothing})" >&2
        status=1
      fi
    done
  done
done

# A folder of src/ that is not in the list would escape the check.
for dir in "$src"/*/; do
  name=$(basename "$dir")
  [ -n "${may_use[$name]+known}" ] || { echo "FAIL: src/$name is in no layer" >&2; status=1; }
done
exit $status
