#!/usr/bin/env bash
# Builds the Debian package with CPack into a temporary folder and inspects it: control fields,
# dependencies (runtime libraries only, each one a program really needs), the file list, links
# and stripped programs.
# Usage: check_package.sh BUILD_DIR "PROGRAMS BUILT" PROGRAM_DIR "ICON SIZES"
set -euo pipefail
source "$(dirname "$0")/build_args.sh"
for tool in cpack dpkg-deb dpkg-shlibdeps dpkg-parsechangelog; do
  command -v "$tool" >/dev/null || fail "$tool missing (scripts/install-deps installs dpkg-dev)"
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp" >"$tmp/cpack.log" 2>&1 ||
  fail "cpack failed: $(cat "$tmp/cpack.log")"
debs=("$tmp"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb: $(ls "$tmp")"
deb=${debs[0]}

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = kelvor1 ] || fail "Package is '$(field Package)'"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
[ "$(field Section)" = hamradio ] || fail "Section is '$(field Section)'"
[[ "$(field Version)" =~ ^[0-9]+\.[0-9]+(\.[0-9]+)?-[0-9]+$ ]] || fail "Version is '$(field Version)'"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer is '$(field Maintainer)'"
[ "$(basename "$deb")" = "kelvor1_$(field Version)_$(field Architecture).deb" ] ||
  fail "file name $(basename "$deb") is not the Debian one"

# Description: a synopsis that does not repeat the package name, then an extended text,
# every line within 80 columns.
description=$(field Description)
synopsis=$(head -n1 <<<"$description")
[ -n "$synopsis" ] && [[ "${synopsis,,}" != kelvor1* ]] || fail "synopsis is '$synopsis'"
[ "$(wc -l <<<"$description")" -ge 3 ] || fail "no extended description: $description"
long=$(awk 'length > 80' <<<"$description")
[ -z "$long" ] || fail "description lines over 80 columns: $long"

# Depends: package names with optional version relations, no alternatives needed.
depends=$(field Depends)
[ -n "$depends" ] || fail "the package declares no dependencies"
names=$(tr ',' '\n' <<<"$depends" | sed -E 's/\(.*\)//; s/[[:space:]]//g' | grep -v '^$' | sort)
echo "Depends: $depends"
# The Qt 6 runtime (Network and Serial Port for live reception), the two libraries the
# programs link beside it, and the C/C++ runtime of the toolchain; nothing else, and never a
# development package.
allowed='^(libqt6(core|gui|widgets|printsupport|network|serialport)6|libqcustomplot2\.1-qt6|libimagequant0|libsqlite3-0|libc6|libstdc\+\+6|libgcc-s1)$'
unexpected=$(grep -Ev "$allowed" <<<"$names" || true)
[ -z "$unexpected" ] || fail "dependencies beyond the runtime libraries: $unexpected"
needs() { grep -qx "$1" <<<"$names" || fail "missing dependency $1 (Depends: $depends)"; }
needs libc6
needs libstdc++6
if built kelvor1; then
  needs libqt6core6; needs libqt6gui6; needs libqt6widgets6; needs libqt6printsupport6
  needs libqt6network6; needs libqt6serialport6
  needs libqcustomplot2.1-qt6
fi
if built nconvert; then needs libimagequant0; fi
# Versions come from the shared-library symbols, so the Qt entries carry a lower bound.
if built kelvor1; then
  grep -Eq 'libqt6widgets6 \(>= 6\.[0-9]' <<<"$depends" || fail "libqt6widgets6 has no version bound"
fi

if built kelvor1; then
  recommends=$(field Recommends)
  [[ ", $recommends," == *", fonts-liberation,"* ]] ||
    fail "Recommends lacks fonts-liberation, the window's face: '$recommends'"
fi

# The file list: programs in the program folder, relative links in /usr/bin, nothing outside /usr.
listing=$(dpkg-deb -c "$deb")
outside=$(awk '{print $6}' <<<"$listing" | grep -Ev '^\./$|^\./usr/' || true)
[ -z "$outside" ] || fail "files outside /usr: $outside"
has() { grep -qE "$1" <<<"$listing" || fail "package lacks $2"; }
for p in "${programs[@]}"; do
  has "^-rwxr-xr-x root/root .* \./usr/$program_dir/$p\$" "the program $p (mode 755, owned by root)"
done
for p in kelvor1 kelvor1-decode; do
  built "$p" || continue
  has "^lrwxrwxrwx root/root .* \./usr/bin/$p -> \.\./${program_dir//./\\.}/$p\$" "the relative link /usr/bin/$p"
  has "^-rw-r--r-- root/root .* \./usr/share/man/man1/$p\.1\.gz\$" "the manual page of $p"
done
if built kelvor1; then
  has '\./usr/share/applications/kelvor1\.desktop$' "the desktop entry"
  has '\./usr/share/metainfo/io\.github\.kelvor1\.decoder\.metainfo\.xml$' "the metainfo"
  has '\./usr/share/mime/packages/io\.github\.kelvor1\.decoder\.xml$' "the capture file type"
  for size in "${icon_sizes[@]}"; do
    if [ "$size" = scalable ]; then
      has '\./usr/share/icons/hicolor/scalable/apps/kelvor1\.svg$' "the scalable icon"
    else
      has "\./usr/share/icons/hicolor/${size}x${size}/apps/kelvor1\.png\$" "the ${size}x${size} icon"
    fi
  done
fi
has '^-rw-r--r-- root/root .* \./usr/share/doc/kelvor1/copyright$' "the copyright file"
# Exactly the files the install rules name, as the install test checks for a plain install.
expected=(share/doc/kelvor1/copyright share/doc/kelvor1/README.md share/doc/kelvor1/changelog.Debian.gz)
for p in "${programs[@]}"; do expected+=("$program_dir/$p"); done
for p in kelvor1 kelvor1-decode; do
  built "$p" && expected+=("bin/$p" "share/man/man1/$p.1.gz")
done
if built kelvor1-decode; then expected+=(share/kelvor1/kelvor1.ksy); fi
if built kelvor1; then
  expected+=(share/applications/kelvor1.desktop share/metainfo/io.github.kelvor1.decoder.metainfo.xml
             share/mime/packages/io.github.kelvor1.decoder.xml)
  for size in "${icon_sizes[@]}"; do
    if [ "$size" = scalable ]; then expected+=(share/icons/hicolor/scalable/apps/kelvor1.svg)
    else expected+=("share/icons/hicolor/${size}x${size}/apps/kelvor1.png"); fi
  done
fi
wanted=$(printf './usr/%s\n' "${expected[@]}" | sort)
actual=$(grep -v '^d' <<<"$listing" | awk '{print $6}' | sort)
[ "$actual" = "$wanted" ] || fail "packaged files differ from the expected ones:
$(diff <(echo "$wanted") <(echo "$actual") || true)"
if grep -E '^d' <<<"$listing" | grep -vq '^drwxr-xr-x root/root'; then
  fail "directories not 755 root: $(grep -E '^d' <<<"$listing" | grep -v '^drwxr-xr-x root/root')"
fi

# Shipped programs carry no debugging symbols.
dpkg-deb -x "$deb" "$tmp/root"
for p in "${programs[@]}"; do
  file -b "$tmp/root/usr/$program_dir/$p" | grep -q ', stripped' ||
    fail "$p is not stripped: $(file -b "$tmp/root/usr/$program_dir/$p")"
done
# The changelog's newest entry is this package's version, or dpkg tools show a stale history.
zcat "$tmp/root/usr/share/doc/kelvor1/changelog.Debian.gz" >"$tmp/changelog" ||
  fail "the package has no readable changelog.Debian.gz"
changelog_version=$(dpkg-parsechangelog -l "$tmp/changelog" -S Version)
[ "$changelog_version" = "$(field Version)" ] ||
  fail "changelog's newest version $changelog_version is not the package's $(field Version)"
echo "package $(basename "$deb") checked"
