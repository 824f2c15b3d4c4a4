#!/usr/bin/env bash
# Checks that the manual page of kelvor1-decode renders cleanly and documents what the program's
# --help and --version say: the same options, none missing on either side, and the same version.
# Usage: check_manpage.sh MAN_PAGE "PROGRAMS BUILT" BIN_DIR
set -euo pipefail
page=$1
programs=" $2 "
bin_dir=$3
fail() { echo "FAIL: $*" >&2; exit 1; }

if [[ "$programs" != *" kelvor1-decode "* ]]; then
  echo "kelvor1-decode is not built in this configuration"
  exit 77
fi
decode=$bin_dir/kelvor1-decode
[ -x "$decode" ] || fail "$decode is not built (run the build first)"

# groff's warnings (-ww) on the page source catch broken macros and escapes.
warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1) || fail "groff failed: $warnings"
[ -z "$warnings" ] || fail "groff warns: $warnings"

help=$("$decode" --help) || fail "--help exited with status $?"
[ -n "$help" ] || fail "--help printed nothing on standard output"

options_of() { grep -oE -- '--[a-z][a-z-]*' | sort -u; }
help_options=$(options_of <<<"$help")
# In the page source a minus is written \- ; the options are those of the OPTIONS section.
man_options=$(sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$page" | sed 's/\\-/-/g' | options_of)
[ -n "$help_options" ] || fail "no options found in --help"
missing_in_man=$(comm -23 <(echo "$help_options") <(echo "$man_options"))
missing_in_help=$(comm -13 <(echo "$help_options") <(echo "$man_options"))
[ -z "$missing_in_man" ] || fail "options in --help but not in the manual page: $missing_in_man"
[ -z "$missing_in_help" ] || fail "options in the manual page but not in --help: $missing_in_help"

# The usage of --help (from "Usage: " to the first empty line, wrapped or not) and the
# page's synopsis list the same words in the same order.
words() { tr -s ' \t\n' '\n\n\n' | grep -v '^$' | tr '\n' ' '; }
grep -qE '^Usage: ' <<<"$help" || fail "--help has no line starting with 'Usage: '"
usage=$(sed -n '/^Usage: /,/^$/p' <<<"$help" | sed 's/^Usage: //' | words)
synopsis=$(groff -man -Tascii -rLL=300n -P-cbou "$page" | sed -n '/^SYNOPSIS/,/^$/p' | sed 1d | words)
[ "$usage" = "$synopsis" ] || fail "usage '$usage' differs from the synopsis '$synopsis'"

version_out=$("$decode" --version) || fail "--version exited with status $?"
version=$(grep -oE '[0-9]+\.[0-9]+(\.[0-9]+)?' <<<"$version_out" | head -n1)
[ -n "$version" ] || fail "--version printed no version number: $version_out"
th=$(grep -m1 '^\.TH ' "$page")
[[ "$th" == *"kelvor1 $version\""* ]] || fail "page header '$th' does not name version $version"
echo "manual page matches --help and --version ($version)"
