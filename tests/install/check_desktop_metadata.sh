#!/usr/bin/env bash
# Validates the desktop entry and the AppStream metadata with the tools desktops use to read
# them, and checks that the two agree on the names a desktop joins them by; and that the
# capture file type builds into a type database and is the one both name.
# Usage: check_desktop_metadata.sh DESKTOP_FILE METAINFO_FILE MIME_FILE
set -euo pipefail
desktop=$1
metainfo=$2
mime=$3
fail() { echo "FAIL: $*" >&2; exit 1; }

command -v desktop-file-validate >/dev/null || fail "desktop-file-validate missing (scripts/install-deps installs desktop-file-utils)"
command -v appstreamcli >/dev/null || fail "appstreamcli missing (scripts/install-deps installs appstream)"

# desktop-file-validate exits 0 on hints, so its output counts too: any line is a finding.
out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate reports: $out"

# --pedantic turns the validator's advice into findings as well; any warning or error fails.
out=$(appstreamcli validate --no-net --pedantic --no-color "$metainfo" 2>&1) || fail "appstreamcli: $out"
if grep -Eq '^[EW]:' <<<"$out"; then fail "appstreamcli reports: $out"; fi

entry() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(entry Name)" = "Kelvor1 Telemetry Decoder" ] || fail "desktop Name is '$(entry Name)'"
[ "$(entry Icon)" = kelvor1 ] || fail "desktop Icon is '$(entry Icon)'"
# %F: a file manager hands over every chosen file at once, read as one batch.
[ "$(entry Exec)" = "kelvor1 %F" ] || fail "desktop Exec is '$(entry Exec)'"
[[ ";$(entry Categories)" == *";HamRadio;"* ]] || fail "desktop Categories lack HamRadio"

# The metadata names the desktop entry by its file name and the same program name.
launchable=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$metainfo")
[ "$launchable" = "$(basename "$desktop")" ] || fail "metainfo launchable '$launchable' is not $(basename "$desktop")"
app_name=$(sed -n 's:^  <name>\(.*\)</name>:\1:p' "$metainfo")
[ "$app_name" = "$(entry Name)" ] || fail "metainfo name '$app_name' differs from the desktop Name"
# The file name must be the component id, or software centres do not find it.
id=$(sed -n 's:.*<id>\(.*\)</id>.*:\1:p' "$metainfo")
[ "$(basename "$metainfo")" = "$id.metainfo.xml" ] || fail "metainfo file name does not match its id '$id'"
# The type file is well-formed and update-mime-database (which exits 0 even on a broken
# file) turns it into a glob for ".kss" and no content rule.
command -v update-mime-database >/dev/null || fail "update-mime-database missing (shared-mime-info)"
command -v xmllint >/dev/null || fail "xmllint missing (libxml2-utils)"
out=$(xmllint --noout "$mime" 2>&1) || fail "xmllint: $out"
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
db=$data/mime
mkdir -p "$db/packages"
cp "$mime" "$db/packages/"
# With the folder on the data path the tool has no note to make: any output is a finding.
out=$(XDG_DATA_DIRS=$data update-mime-database "$db" 2>&1)
[ -z "$out" ] || fail "update-mime-database reports: $out"
type=$(sed -n 's:.*<mime-type type="\([^"]*\)".*:\1:p' "$mime")
[ -n "$type" ] || fail "no MIME type in $mime"
grep -qx "50:$type:\*\.kss" "$db/globs2" || fail "no *.kss glob for $type: $(cat "$db/globs2")"
# An empty magic database is its 12-byte header alone.
[ "$(wc -c <"$db/magic")" -eq 12 ] || fail "a content rule was added"
[ "$(entry MimeType)" = "$type;" ] || fail "desktop MimeType is '$(entry MimeType)', not $type"
grep -q "<mediatype>$type</mediatype>" "$metainfo" || fail "metainfo does not provide $type"
echo "desktop entry, metainfo and capture file type valid"
