#!/usr/bin/env bash
# Checks that the README shows kelvor1-decode's usage lines as --help prints them (from
# "Usage: " to the first empty line), each indented by four spaces as a code block.
# Usage: check_readme_usage.sh README "PROGRAMS BUILT" BIN_DIR
set -euo pipefail
readme=$1
programs=" $2 "
bin_dir=$3
fail() { echo "FAIL: $*" >&2; exit 1; }

if [[ "$programs" != *" kelvor1-decode "* ]]; then
  echo "kelvor1-decode is not built in this configuration"
  exit 77
fi
decode=$bin_dir/kelvor1-decode
[ -x "$decode" ] || fail "$decode is not built (run the build first)"

help=$("$decode" --help) || fail "--help exited with status $?"
usage=$(sed -n '/^Usage: /,/^$/p' <<<"$help" | sed '/^$/d; s/^/    /')
[ -n "$usage" ] || fail "--help has no line starting with 'Usage: '"
[[ "$(cat "$readme")" == *"$usage"* ]] ||
  fail "$readme does not show the usage of --help as it is printed:
$usage"
echo "the README shows the usage of --help"
