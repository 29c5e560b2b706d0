#!/usr/bin/env bash
# Installs the build into a temporary prefix (with a space in it) and checks what a
# desktop user gets: both programs, the help where the installed programs look for it,
# square icons in the icon theme, and a desktop entry and metainfo that the desktop's
# own validators accept. GetBaseNames is checked through a small probe program, copied
# beside the installed programs and run there, then run from the build tree.
#
#     install_check.sh CMAKE BUILD_DIR PROBE VERSION
set -euo pipefail
cmake=$1 build=$2 probe=$3 version=$4

fail() { echo "install_check: $*" >&2; exit 1; }

tmp=$(realpath "$(mktemp -d)")
trap 'rm -rf "$tmp"' EXIT
prefix="$tmp/my prefix"
"$cmake" --install "$build" --prefix "$prefix" >/dev/null

app_id=example.corvane.vellumark
for f in bin/vellumark-convert bin/vellumark-extract share/vellumark/help.pdf \
         share/applications/$app_id.desktop share/metainfo/$app_id.metainfo.xml \
         share/man/man1/vellumark-convert.1.gz; do
    [ -f "$prefix/$f" ] || fail "not installed: $f"
done
if [ -e "$build/bin/vellumark" ]; then
    [ -x "$prefix/bin/vellumark" ] || fail "not installed: bin/vellumark"
fi

# The manual page is the converter's own help: every option is in it.
page=$(zcat "$prefix/share/man/man1/vellumark-convert.1.gz" | sed 's/\\-/-/g')
grep -q '^\.TH VELLUMARK-CONVERT "1"' <<<"$page" || fail "the manual page has no title line"
for option in files-from output-dir format skip-up-to-date shard ocr-languages; do
    grep -q -- "$option" <<<"$page" || fail "the manual page lacks --$option"
done

# The installed converter runs from its new place.
[ "$("$prefix/bin/vellumark-convert" --version)" = "vellumark-convert $version" ] ||
    fail "installed vellumark-convert does not run"

# It converts a document, read by the document reader installed beside it.
mkdir "$tmp/doc"
cp "$prefix/share/vellumark/help.pdf" "$tmp/doc/help.pdf"
"$prefix/bin/vellumark-convert" "$tmp/doc/help.pdf" >/dev/null ||
    fail "installed vellumark-convert cannot convert help.pdf"
grep -q "Where the text files go" "$tmp/doc/txt/help.txt" || fail "help.txt lacks the help's text"

# The help was rendered with a font, so its text is there.
help_text=$(pdftotext "$prefix/share/vellumark/help.pdf" -)
grep -q "Where the text files go" <<<"$help_text" || fail "help.pdf holds no readable text"

# Icon theme folders promise the size in their names: square PNGs of exactly that size.
png_size() {
    od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", ((($1 * 256 + $2) * 256 + $3) * 256 + $4),
                                                       ((($5 * 256 + $6) * 256 + $7) * 256 + $8) }'
}
for size in 48 64 128 256 512; do
    icon="$prefix/share/icons/hicolor/${size}x${size}/apps/vellumark.png"
    [ -f "$icon" ] || fail "no ${size}x${size} icon"
    [ "$(head -c 8 "$icon" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
        fail "${size}x${size} icon is not a PNG"
    [ "$(png_size "$icon")" = "${size}x${size}" ] ||
        fail "${size}x${size} icon is $(png_size "$icon")"
done

# The desktop's validators: desktop-file-validate may not even hint; appstreamcli fails
# on warnings and errors (its notes on the organisation's domain are for information).
out=$(desktop-file-validate "$prefix/share/applications/$app_id.desktop" 2>&1) ||
    fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate: $out"
grep -q '^MimeType' "$prefix/share/applications/$app_id.desktop" &&
    fail "the desktop entry offers to open files, which the program does not take"
out=$(appstreamcli validate --no-net "$prefix/share/metainfo/$app_id.metainfo.xml" 2>&1) ||
    fail "appstreamcli validate: $out"
grep -q "<release version=\"$version\"" "$prefix/share/metainfo/$app_id.metainfo.xml" ||
    fail "the metainfo names no release $version"

# What GetBaseNames resolves: installed, and from the build tree.
cp "$probe" "$prefix/bin/"
expected="help=$prefix/share/vellumark/help.pdf
application=$prefix/bin/"
got=$("$prefix/bin/$(basename "$probe")")
[ "$got" = "$expected" ] || fail "installed run resolves
$got
instead of
$expected"
expected="help=$build/to_include/help.pdf
application=$build/"
got=$("$probe")
[ "$got" = "$expected" ] || fail "build-tree run resolves
$got
instead of
$expected"
[ -f "$build/to_include/help.pdf" ] || fail "the build did not make to_include/help.pdf"
echo "install_check: ok"
