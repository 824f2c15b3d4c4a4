#!/usr/bin/env bash
# Every C++ file of src/, tests/, bench/ and fuzz/ is as clang-format leaves it, in the style
# of .clang-format at the top. A file that is not is named with the lines that differ.
# With --fix the files are formatted in place instead (after a merge, say).
set -uo pipefail
fix=false
if [ "${1:-}" = --fix ]; then
  fix=true
  shift
fi
top=${1:?usage: check_format.sh [--fix] SOURCE_DIR}
format=${CLANG_FORMAT:-$(command -v clang-format-14 || command -v clang-format)}
if [ -z "$format" ]; then
  echo "clang-format is not installed (scripts/install-deps installs it)"
  exit 1
fi
cd "$top" || exit 1
# Only C++ sources: the CMake files have check_cmake.py, scripts keep their own layout.
mapfile -d '' files < <(find src tests bench fuzz -type f \( -name '*.h' -o -name '*.cpp' \) -print0 |
                          sort -z)
if $fix; then
  exec "$format" -i --style=file "${files[@]}"
fi
if ! "$format" --dry-run -Werror --style=file "${files[@]}"; then
  echo "not formatted as .clang-format says: tests/style/check_format.sh --fix $top"
  exit 1
fi
echo "${#files[@]} files formatted as .clang-format says"
