#!/usr/bin/env bash
# The program on a Wayland session, under weston's headless compositor with
# GTK's own Wayland backend: started under another name, its window still
# carries the application id "tavrone" (the desktop entry's name, by which a
# compositor finds its icon and groups its windows) and reaches its first
# frame. A screenshot of the session is left in BUILD_DIR/wayland-screenshot.png.
#
# Usage: wayland_test.sh BUILD_DIR. Exits 77 (skipped) when weston is missing.
set -euo pipefail
build=$(cd "$1" && pwd)

for tool in weston weston-screenshooter; do
  if ! command -v "$tool" >/dev/null; then
    echo "wayland_test: SKIPPED, $tool is missing (scripts/bootstrap installs weston)"
    exit 77
  fi
done
[ -f "$build/Bundle/index.windows.bundle" ] || { echo "wayland_test: no bundle in $build" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "wayland_test: $*" >&2
  for log in weston.log stderr; do [ -f "$work/$log" ] && tail -n 30 "$work/$log" >&2; done
  exit 1
}

# The program's layout in a folder of its own, under a name that is not its
# desktop entry's, with a prelude in the bundle that reports the first frame
# after the app's first render.
app=$work/app
mkdir -p "$app/Bundle"
cp "$build/tavrone" "$app/renamed-program"
cp "$build"/*.so "$build/tavrone.png" "$app/"
{
  cat <<'JS'
(() => {
  const root = document.getElementById('root');
  const watch = new MutationObserver(() => {
    if (!root.firstChild) return;
    watch.disconnect();
    requestAnimationFrame(() => requestAnimationFrame(() => console.log('wayland_test:first-frame')));
  });
  watch.observe(root, { childList: true, subtree: true });
})();
JS
  cat "$build/Bundle/index.windows.bundle"
} > "$app/Bundle/index.windows.bundle"

mkdir -m 0700 "$work/runtime" "$work/data"
# A home of its own: nothing of the developer's, nor of a test running beside it.
export HOME=$work XDG_RUNTIME_DIR=$work/runtime XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config \
  XDG_CACHE_HOME=$work/cache XDG_STATE_HOME=$work/state GSETTINGS_BACKEND=memory
unset DISPLAY DBUS_SESSION_BUS_ADDRESS

# The pixman renderer, so the screenshot has pixels; --debug lets a client
# take one.
weston --backend=headless-backend.so --use-pixman --width=1600 --height=1000 \
  --socket=wayland-test --idle-time=0 --no-config --debug --log="$work/weston.log" &
pids+=($!)
for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/wayland-test" ] && break; sleep 0.1; done
[ -S "$XDG_RUNTIME_DIR/wayland-test" ] || fail "weston did not start"
export WAYLAND_DISPLAY=wayland-test GDK_BACKEND=wayland

# WAYLAND_DEBUG shows the requests the program sends the compositor.
WAYLAND_DEBUG=client "$app/renamed-program" >"$work/stdout" 2>"$work/stderr" &
pids+=($!)
program=$!
for _ in $(seq 240); do
  grep -q '^wayland_test:first-frame$' "$work/stdout" && break
  kill -0 $program 2>/dev/null || fail "the program ended before its first frame"
  sleep 0.5
done
grep -q '^wayland_test:first-frame$' "$work/stdout" || fail "no first frame within two minutes"
grep -q 'xdg_toplevel@[0-9]*\.set_app_id("tavrone")' "$work/stderr" ||
  fail "the window's application id is not \"tavrone\""
echo "wayland_test: first frame on Wayland, application id \"tavrone\""

sleep 1
(cd "$work" && weston-screenshooter) || fail "weston-screenshooter failed"
shot=$(ls "$work"/wayland-screenshot-*.png | head -1)
cp "$shot" "$build/wayland-screenshot.png"
echo "wayland_test: screenshot in $build/wayland-screenshot.png"
echo "wayland_test: ok"
