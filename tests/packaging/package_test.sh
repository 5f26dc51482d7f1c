#!/usr/bin/env bash
# The Debian package, built from this build folder: lintian finds no error,
# the desktop entry and the metainfo validate, the package holds exactly the
# expected files with the expected modes, Depends names the libraries the
# class libraries load (not only the program's own), and the packaged
# program, unpacked with dpkg-deb -x, runs under Xvfb to its first frame.
#
# Usage: package_test.sh BUILD_DIR. Exits 77 (skipped) when a tool is missing.
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

for tool in dpkg-deb dpkg-shlibdeps dpkg-gencontrol lintian desktop-file-validate appstreamcli \
            xvfb-run node readelf; do
  if ! command -v "$tool" >/dev/null; then
    echo "package_test: SKIPPED, $tool is missing (scripts/bootstrap installs it)"
    exit 77
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package_test: $*" >&2; exit 1; }

deb=$("$source_dir/packaging/build-deb" "$build" "$work/out" 2>"$work/build-deb.log") ||
  { cat "$work/build-deb.log" >&2; fail "build-deb failed"; }
echo "package_test: built $(basename "$deb")"

# lintian's errors fail the package; its warnings are shown.
lintian --fail-on error "$deb" 2>/dev/null | tee "$work/lintian.log" ||
  fail "lintian reports errors"

root=$work/root
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/tavrone.desktop" || fail "desktop entry is not valid"
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml || fail "metainfo is not valid"

# Exactly these files, with these modes (directories left out), besides
# whatever assets the app's bundle brings, which are plain files too.
dpkg-deb --fsys-tarfile "$deb" | tar -tv | awk '$1 !~ /^d/ { print $1, $6 }' | sort -k2 > "$work/all-files"
grep -v '^-rw-r--r-- \./usr/lib/tavrone/Bundle/assets/' "$work/all-files" > "$work/files" || true
cat > "$work/expected" <<'EOF'
lrwxrwxrwx ./usr/bin/tavrone
-rw-r--r-- ./usr/lib/tavrone/Bundle/content-security-policy
-rw-r--r-- ./usr/lib/tavrone/Bundle/index.windows.bundle
-rw-r--r-- ./usr/lib/tavrone/Bundle/index.windows.bundle.map
-rw-r--r-- ./usr/lib/tavrone/Microsoft.ReactNative.so
-rw-r--r-- ./usr/lib/tavrone/ReactNativeWebView.so
-rw-r--r-- ./usr/lib/tavrone/Windows.Graphics.Imaging.so
-rw-r--r-- ./usr/lib/tavrone/Windows.Security.Credentials.so
-rw-r--r-- ./usr/lib/tavrone/Windows.Storage.Pickers.so
-rw-r--r-- ./usr/lib/tavrone/libtavrone-platform.so
-rwxr-xr-x ./usr/lib/tavrone/tavrone
-rw-r--r-- ./usr/lib/tavrone/tavrone.png
-rw-r--r-- ./usr/share/applications/tavrone.desktop
-rw-r--r-- ./usr/share/doc/tavrone/changelog.gz
-rw-r--r-- ./usr/share/doc/tavrone/copyright
-rw-r--r-- ./usr/share/icons/hicolor/256x256/apps/tavrone.png
-rw-r--r-- ./usr/share/icons/hicolor/32x32/apps/tavrone.png
-rw-r--r-- ./usr/share/icons/hicolor/scalable/apps/tavrone.svg
-rw-r--r-- ./usr/share/man/man1/tavrone.1.gz
-rw-r--r-- ./usr/share/metainfo/io.github.tavrone.tavrone.metainfo.xml
EOF
diff -u "$work/expected" "$work/files" || fail "the package's files differ from the expected layout"
[ "$(readlink "$root/usr/bin/tavrone")" = ../lib/tavrone/tavrone ] || fail "usr/bin/tavrone does not lead to ../lib/tavrone/tavrone"

# Every ELF file finds its neighbours through $ORIGIN and nothing else: no
# path of the build machine is left in the package.
for file in "$root"/usr/lib/tavrone/tavrone "$root"/usr/lib/tavrone/*.so; do
  runpath=$(readelf -d "$file" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  [ -z "$runpath" ] || [ "$runpath" = '$ORIGIN' ] || fail "$(basename "$file") has RUNPATH $runpath"
done

# Depends: the program itself links GLib and libsodium only; GTK, WebKitGTK
# and libvips come in through the libraries it loads by class name. The web
# sandbox's programs are named by the control file.
depends=$(dpkg-deb -f "$deb" Depends)
echo "package_test: Depends: $depends"
names=$(sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$depends")
for package in libc6 libglib2.0-0 libsodium23 libstdc++6 libgtk-3-0 libwebkit2gtk-4.1-0 libvips42 \
               bubblewrap xdg-dbus-proxy; do
  grep -qxF "$package" <<<"$names" || fail "Depends lacks $package"
done
[ "$(dpkg-deb -f "$deb" Recommends)" = libssl3 ] || fail "Recommends is not libssl3"
# The version of the package, the metainfo's latest release and the manual
# page agree.
version=$(dpkg-deb -f "$deb" Version)
grep -q "<release version=\"$version\"" "$root"/usr/share/metainfo/*.metainfo.xml ||
  fail "the metainfo has no release $version"
zcat "$root/usr/share/man/man1/tavrone.1.gz" | grep -q "\"tavrone $version\"" || fail "the manual page is not of $version"

# The unpacked program, started through usr/bin, to its first frame: a
# prelude in the packaged bundle reports the frame after the app's first
# render and closes the window.
bundle=$root/usr/lib/tavrone/Bundle/index.windows.bundle
{
  cat <<'JS'
(() => {
  const root = document.getElementById('root');
  const watch = new MutationObserver(() => {
    if (!root.firstChild) return;
    watch.disconnect();
    requestAnimationFrame(() => requestAnimationFrame(() => {
      console.log('package_test:first-frame');
      setTimeout(() => window.close(), 50);
    }));
  });
  watch.observe(root, { childList: true, subtree: true });
})();
JS
  cat "$bundle"
} > "$work/bundle" && mv "$work/bundle" "$bundle"
mkdir -m 0700 "$work/runtime" "$work/data"
status=0
HOME=$work XDG_RUNTIME_DIR=$work/runtime XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config \
  XDG_CACHE_HOME=$work/cache XDG_STATE_HOME=$work/state GSETTINGS_BACKEND=memory \
  timeout 120 "$source_dir/scripts/with-display" "$root/usr/bin/tavrone" >"$work/stdout" 2>"$work/stderr" ||
  status=$?
if [ $status -ne 0 ] || ! grep -q '^package_test:first-frame$' "$work/stdout"; then
  cat "$work/stdout" "$work/stderr" >&2
  fail "the packaged program did not reach its first frame and exit 0 (status $status)"
fi
echo "package_test: the packaged program drew its first frame and exited 0"
echo "package_test: ok"
