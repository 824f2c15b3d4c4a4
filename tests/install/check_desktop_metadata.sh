#!/usr/bin/env bash
# Validates the desktop entry and the AppStream metadata with the tools desktops use to read
# them, and checks that the two agree on the names a desktop joins them by.
# Usage: check_desktop_metadata.sh DESKTOP_FILE METAINFO_FILE
set -euo pipefail
desktop=$1
metainfo=$2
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
[ "$(entry Exec)" = kelvor1 ] || fail "desktop Exec is '$(entry Exec)'"
[[ ";$(entry Categories)" == *";HamRadio;"* ]] || fail "desktop Categories lack HamRadio"

# The metadata names the desktop entry by its file name and the same program name.
launchable=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$metainfo")
[ "$launchable" = "$(basename "$desktop")" ] || fail "metainfo launchable '$launchable' is not $(basename "$desktop")"
app_name=$(sed -n 's:^  <name>\(.*\)</name>:\1:p' "$metainfo")
[ "$app_name" = "$(entry Name)" ] || fail "metainfo name '$app_name' differs from the desktop Name"
# The file name must be the component id, or software centres do not find it.
id=$(sed -n 's:.*<id>\(.*\)</id>.*:\1:p' "$metainfo")
[ "$(basename "$metainfo")" = "$id.metainfo.xml" ] || fail "metainfo file name does not match its id '$id'"
echo "desktop entry and metainfo valid"
