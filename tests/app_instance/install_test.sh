#!/usr/bin/env bash
# cmake --install lays out the desktop integration: the link in bin/, the
# launcher entry that handles tavrone:// links, the icon in two sizes, the
# window icon, and everything the executable loads beside it.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "install_test: $*" >&2; exit 1; }

[ -L "$prefix/bin/tavrone" ] || fail "bin/tavrone is not a link"
[ "$(readlink -f "$prefix/bin/tavrone")" = "$(readlink -f "$prefix/lib/tavrone/tavrone")" ] ||
  fail "bin/tavrone does not lead to lib/tavrone/tavrone"
[ -x "$prefix/lib/tavrone/tavrone" ] || fail "the executable is missing"

desktop=$prefix/share/applications/tavrone.desktop
[ -f "$desktop" ] || fail "no desktop entry"
grep -qx 'Exec=tavrone %u' "$desktop" || fail "Exec is not 'tavrone %u'"
grep -qx 'MimeType=x-scheme-handler/tavrone;' "$desktop" || fail "no x-scheme-handler/tavrone"
grep -qx 'Icon=tavrone' "$desktop" || fail "no Icon=tavrone"

for size in 32 256; do
  icon=$prefix/share/icons/hicolor/${size}x${size}/apps/tavrone.png
  [ -f "$icon" ] || fail "no ${size}px icon"
  head -c 24 "$icon" | od -An -tx1 | tr -d ' \n' | grep -q '^89504e470d0a1a0a' || fail "${size}px icon is not a PNG"
  # The PNG header's width and height fields, big-endian at bytes 16 and 20.
  width=$(od -An -j16 -N4 -tu1 "$icon" | awk '{print $1*16777216+$2*65536+$3*256+$4}')
  height=$(od -An -j20 -N4 -tu1 "$icon" | awk '{print $1*16777216+$2*65536+$3*256+$4}')
  [ "$width" = "$size" ] && [ "$height" = "$size" ] || fail "${size}px icon is ${width}x${height}"
done
[ -f "$prefix/share/icons/hicolor/scalable/apps/tavrone.svg" ] || fail "no scalable icon"
[ -f "$prefix/lib/tavrone/tavrone.png" ] || fail "no window icon beside the executable"
# The installed executable needs nothing else beside it: its platform
# libraries and the Bundle folder.
for file in libtavrone-platform.so Microsoft.ReactNative.so ReactNativeWebView.so \
            Windows.Graphics.Imaging.so Windows.Security.Credentials.so Windows.Storage.Pickers.so \
            Bundle/index.windows.bundle; do
  [ -f "$prefix/lib/tavrone/$file" ] || fail "lib/tavrone/$file is missing"
done
echo "install_test: ok"
