#!/bin/sh
# Installs the build into a fresh prefix and checks what a desktop needs of it: the program beside
# add-to-menu, a valid desktop entry pointing at it, the icon at the usual sizes and as SVG, and
# AppStream metadata that validates.
#   check_install.sh <build folder> <scratch folder>
set -eu
build=$1
prefix=$2/prefix
rm -rf "$2"
cmake --install "$build" --prefix "$prefix" >/dev/null
id=io.github.folio_editor.Folio
fail() { echo "FAIL: $*"; exit 1; }
[ -x "$prefix/folio" ] || fail "no program at the top of the prefix"
[ -x "$prefix/add-to-menu" ] || fail "no add-to-menu"
desktop=$prefix/share/applications/$id.desktop
desktop-file-validate "$desktop" || fail "desktop entry"
grep -qx "Exec=\"$prefix/folio\" %f" "$desktop" || fail "Exec does not name the installed program"
grep -qx "MimeType=text/html;application/xhtml+xml;" "$desktop" || fail "no page types in the desktop entry"
for size in 16 22 24 32 48 64 128 256 512; do
    png=$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png
    [ -s "$png" ] || fail "no ${size}px icon"
done
grep -q "<svg" "$prefix/share/icons/hicolor/scalable/apps/$id.svg" || fail "no SVG icon"
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" || fail "AppStream metadata"
# add-to-menu registers this copy for the user.
XDG_DATA_HOME=$2/data "$prefix/add-to-menu" >/dev/null
grep -qx "Exec=\"$prefix/folio\" %f" "$2/data/applications/$id.desktop" || fail "add-to-menu entry"
[ -s "$2/data/icons/hicolor/scalable/apps/$id.svg" ] || fail "add-to-menu icon"
XDG_DATA_HOME=$2/data "$prefix/add-to-menu" --remove
[ ! -e "$2/data/applications/$id.desktop" ] || fail "add-to-menu --remove"
# The package is unpacked on other machines: its entry names no path of this one.
(cd "$2" && cpack -G TGZ --config "$build/CPackConfig.cmake" -B "$2/pack" >/dev/null) || fail "cpack"
mkdir -p "$2/unpacked"
tar -xzf "$2"/pack/folio-*.tar.gz -C "$2/unpacked"
packed=$(find "$2/unpacked" -name "$id.desktop")
desktop-file-validate "$packed" || fail "packed desktop entry"
grep -qx "Exec=folio %f" "$packed" || fail "packed entry: $(grep '^Exec=' "$packed")"
echo "install checked"
