#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the installed tree: the programs together
# in one folder, relative links on PATH, the desktop files, icons, manual pages and the beacon's
# .ksy, nothing else; then runs the installed decoder from PATH on a small capture, also after
# moving the whole tree.
# Usage: check_install.sh BUILD_DIR "PROGRAMS BUILT" PROGRAM_DIR "ICON SIZES"
set -euo pipefail
source "$(dirname "$0")/build_args.sh"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/usr
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 ||
  fail "cmake --install failed: $(cat "$tmp/install.log")"

expected=()
for p in "${programs[@]}"; do
  exe=$prefix/$program_dir/$p
  [ -f "$exe" ] && [ ! -L "$exe" ] && [ -x "$exe" ] || fail "$exe is not an installed program"
  expected+=("$program_dir/$p")
  missing=$(ldd "$exe" | grep 'not found' || true)
  [ -z "$missing" ] || fail "$p cannot load: $missing"
  # A run path into the build tree would make the installed program load the build's libraries.
  if readelf -d "$exe" | grep -E 'R(UN)?PATH' | grep -qF "$build"; then
    fail "$p keeps a run path into the build tree"
  fi
done

for p in kelvor1 kelvor1-decode; do
  built "$p" || continue
  link=$prefix/bin/$p
  [ -L "$link" ] || fail "$link is not a link"
  target=$(readlink "$link")
  [[ "$target" != /* ]] || fail "$link points to the absolute path $target"
  [ "$(readlink -f "$link")" = "$(readlink -f "$prefix/$program_dir/$p")" ] ||
    fail "$link points to $target, not to the program folder"
  page=$prefix/share/man/man1/$p.1.gz
  gzip -t "$page" 2>/dev/null || fail "$page is missing or not gzip data"
  zcat "$page" | grep -q "^\.TH $(tr a-z A-Z <<<"$p") 1 " || fail "$page is not the page of $p"
  expected+=("bin/$p" "share/man/man1/$p.1.gz")
done
if built kelvor1-decode; then
  ksy=$prefix/share/kelvor1/kelvor1.ksy
  # The installed description is the one the installed decoder prints, made when it was built.
  cmp -s "$ksy" <("$prefix/$program_dir/kelvor1-decode" --ksy) ||
    fail "$ksy is missing or not what kelvor1-decode --ksy prints"
  expected+=(share/kelvor1/kelvor1.ksy)
fi

if built kelvor1; then
  desktop=$prefix/share/applications/kelvor1.desktop
  metainfo=$prefix/share/metainfo/io.github.kelvor1.decoder.metainfo.xml
  [ -f "$desktop" ] || fail "$desktop not installed"
  [ -f "$metainfo" ] || fail "$metainfo not installed"
  out=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$out" ] || fail "installed desktop entry: $out"
  expected+=(share/applications/kelvor1.desktop share/metainfo/io.github.kelvor1.decoder.metainfo.xml
             share/mime/packages/io.github.kelvor1.decoder.xml)
  for size in "${icon_sizes[@]}"; do
    if [ "$size" = scalable ]; then
      icon=share/icons/hicolor/scalable/apps/kelvor1.svg
      kind="SVG Scalable Vector Graphics image"
    else
      icon=share/icons/hicolor/${size}x${size}/apps/kelvor1.png
      kind="PNG image data, $size x $size,"
    fi
    [ -f "$prefix/$icon" ] || fail "$icon not installed"
    file -b "$prefix/$icon" | grep -q "^$kind" || fail "$icon is not $kind: $(file -b "$prefix/$icon")"
    expected+=("$icon")
  done
fi
expected+=(share/doc/kelvor1/copyright share/doc/kelvor1/README.md share/doc/kelvor1/changelog.Debian.gz)

# Exactly these files: a stray install rule elsewhere would ship its file in the package too.
actual=$(cd "$prefix" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
[ "$actual" = "$wanted" ] || fail "installed files differ from the expected ones:
$(diff <(echo "$wanted") <(echo "$actual") || true)"

if ! built kelvor1-decode; then
  # The tree is checked; without the decoder there is nothing to run from it.
  echo "installed tree checked; kelvor1-decode is not built in this configuration, its run skipped"
  exit 77
fi

# A capture of one 145-byte beacon frame, with a byte that has to be escaped on file (C0 as DB DC).
capture=$tmp/pass1.kss
{
  printf '\300\000\064\022\333\334'
  head -c 135 /dev/zero
  printf 'HELLO!\300'
} >"$capture"
[ "$(wc -c <"$capture")" -eq 148 ] || fail "the test capture has the wrong size"

run_decoder() {
  local bin=$1
  local found
  found=$(PATH="$bin:$PATH" command -v kelvor1-decode)
  [ "$found" = "$bin/kelvor1-decode" ] || fail "kelvor1-decode on PATH is $found, not the installed one"
  rm -f "$tmp/out.csv"
  local status=0
  (cd "$tmp" && PATH="$bin:$PATH" kelvor1-decode --csv out.csv --frames pass1.kss) \
    >"$tmp/frames.txt" 2>"$tmp/stderr.txt" || status=$?
  [ "$status" -eq 0 ] || fail "installed kelvor1-decode exited with $status: $(cat "$tmp/stderr.txt")"
  [ -f "$tmp/out.csv" ] || fail "installed kelvor1-decode wrote no CSV file"
  [[ "$(head -c 14 "$tmp/out.csv")" == "Boost Conv #0;" ]] ||
    fail "CSV header starts '$(head -c 40 "$tmp/out.csv")'"
  # Header and one beacon, CR LF ended, 67 fields each closed by ';'.
  [ "$(grep -c $'\r$' "$tmp/out.csv")" -eq 2 ] && [ "$(wc -l <"$tmp/out.csv")" -eq 2 ] ||
    fail "CSV file is not two CR LF lines: $(cat -A "$tmp/out.csv" | head -c 400)"
  local beacon_fields
  beacon_fields=$(sed -n 2p "$tmp/out.csv" | tr -d '\r' | tr -cd ';' | wc -c)
  [ "$beacon_fields" -eq 67 ] || fail "beacon line has $beacon_fields fields, not 67"
  [ "$(wc -l <"$tmp/frames.txt")" -eq 1 ] && grep -q '^145 | 003412C0' "$tmp/frames.txt" ||
    fail "--frames printed: $(head -c 400 "$tmp/frames.txt")"
}
run_decoder "$prefix/bin"

# The links are relative, so the installed tree still works after it has been moved.
mv "$prefix" "$tmp/moved"
run_decoder "$tmp/moved/bin"

echo "installed ${#expected[@]} files; the installed decoder runs from PATH"
