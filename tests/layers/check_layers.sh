#!/usr/bin/env bash
# The folder include graph of src/: it has no cycle, and no folder of the Qt-free core
# includes a Qt header or a folder that uses Qt. The build already refuses an include that
# its target does not link; this catches a cycle or a Qt include that a new link would hide.
set -uo pipefail
src=${1:?usage: check_layers.sh SRC_DIR}
core=(version beacon capture health platform limits presentation output reports app headless recording archive sids)

status=0
edges=$(mktemp)
trap 'rm -f "$edges"' EXIT
declare -A usesQt=()
for dir in "$src"/*/; do
  folder=$(basename "$dir")
  files=$(find "$dir" -maxdepth 1 -name '*.h' -o -maxdepth 1 -name '*.cpp' -o -maxdepth 1 -name '*.h.in')
  [ -n "$files" ] || continue
  if grep -qE '^#include <Q' $files; then usesQt[$folder]=1; fi
  grep -hoE '^#include "[a-z_]+/' $files | sed -E 's/#include "([a-z_]+)\//\1/' | sort -u |
    while read -r used; do
      [ "$used" = "$folder" ] || echo "$folder $used"
    done >>"$edges"
done

if ! tsort "$edges" >/dev/null 2>&1; then
  echo "the folder include graph has a cycle:"
  tsort "$edges" 2>&1 >/dev/null | sed 's/^/  /'
  status=1
fi
for folder in "${core[@]}"; do
  if [ -n "${usesQt[$folder]:-}" ]; then
    echo "src/$folder is part of the Qt-free core but includes a Qt header"
    status=1
  fi
  while read -r from to; do
    if [ "$from" = "$folder" ] && [ -n "${usesQt[$to]:-}" ]; then
      echo "src/$folder is part of the Qt-free core but includes src/$to, which uses Qt"
      status=1
    fi
  done <"$edges"
done
[ $status -eq 0 ] && echo "$(sort -u "$edges" | wc -l) folder dependencies, no cycle, Qt kept out of the core"
exit $status
