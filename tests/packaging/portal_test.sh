#!/usr/bin/env bash
# The image picker and the desktop portal, in a private session (Xvfb, a
# session bus, xdg-desktop-portal with its GTK back end):
#   portal running                  the pick goes through the portal's
#                                   OpenFile and resolves with the file chosen
#                                   in the portal's dialog;
#   portal running, GTK_USE_PORTAL=0 the user's setting wins: GTK's own dialog,
#                                   in the program's process, no OpenFile.
# (With no portal at all, GTK's own dialog is the image_picker e2e test's.)
#
# Usage: portal_test.sh BUILD_DIR. Exits 77 (skipped) when a tool is missing.
set -euo pipefail
build=$(cd "$1" && pwd)

portal=/usr/libexec/xdg-desktop-portal
portal_gtk=/usr/libexec/xdg-desktop-portal-gtk
for tool in Xvfb xdotool dbus-daemon dbus-monitor dbus-update-activation-environment convert \
            "$portal" "$portal_gtk"; do
  if ! command -v "$tool" >/dev/null; then
    echo "portal_test: SKIPPED, $tool is missing (scripts/bootstrap installs it)"
    exit 77
  fi
done

work=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "portal_test: $*" >&2
  for log in portal.log stdout stderr; do [ -f "$work/$log" ] && tail -n 20 "$work/$log" >&2; done
  exit 1
}

# The program's layout with a bundle that picks at once and prints the
# outcome.
app=$work/app
mkdir -p "$app/Bundle"
cp "$build/tavrone" "$build"/libtavrone-platform.so "$build"/Microsoft.ReactNative.so \
   "$build"/ReactNativeWebView.so "$build"/Windows.Graphics.Imaging.so \
   "$build"/Windows.Storage.Pickers.so "$build/tavrone.png" "$app/"
cat > "$app/Bundle/index.windows.bundle" <<'JS'
__turboModuleProxy('TavImagePicker').pick(800).then(
  (image) => { console.log('portal_test:resolved ' + (image ? image.fileName : 'null')); window.close(); },
  (error) => { console.log('portal_test:rejected ' + error.message); window.close(); });
JS
convert -size 640x480 gradient:navy-orange "$work/photo.jpg"

mkdir -m 0700 "$work/runtime" "$work/data"
export XDG_RUNTIME_DIR=$work/runtime XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state HOME=$work/data
export GSETTINGS_BACKEND=memory XDG_CURRENT_DESKTOP=GNOME NO_AT_BRIDGE=1
unset WAYLAND_DISPLAY GTK_USE_PORTAL

# -noreset: Xvfb would reset itself when its last client leaves (the first
# pick's program), and the second could not open the display meanwhile.
Xvfb -screen 0 1600x1000x24 -nolisten tcp -noreset -displayfd 3 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=:$(cat "$work/display")

export DBUS_SESSION_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/bus
dbus-daemon --session --address="$DBUS_SESSION_BUS_ADDRESS" --nofork --nopidfile --syslog-only 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/bus" ] && break; sleep 0.1; done
# The GTK back end is started by the bus and needs the display.
dbus-update-activation-environment DISPLAY XDG_RUNTIME_DIR XDG_CURRENT_DESKTOP GSETTINGS_BACKEND \
  HOME NO_AT_BRIDGE
"$portal" >"$work/portal.log" 2>&1 &
pids+=($!)
portal_answers() {
  gdbus call --session -d org.freedesktop.portal.Desktop -o /org/freedesktop/portal/desktop \
    -m org.freedesktop.DBus.Properties.Get org.freedesktop.portal.FileChooser version >/dev/null 2>&1
}
for _ in $(seq 100); do portal_answers && break; sleep 0.2; done
portal_answers || fail "the portal did not answer within 20 s"
dbus-monitor --session "interface='org.freedesktop.portal.FileChooser',member='OpenFile'" >"$work/monitor" 2>&1 &
pids+=($!)
# It sees calls only once the bus has made it a monitor, which takes its
# name away (NameLost); a pick started before that went unseen.
for _ in $(seq 100); do grep -q 'member=NameLost' "$work/monitor" && break; sleep 0.1; done
grep -q 'member=NameLost' "$work/monitor" || fail "dbus-monitor did not become a monitor within 10 s"

# The GTK back end's process, as this session's bus knows it.
portal_gtk_pid() {
  gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
    -m org.freedesktop.DBus.GetConnectionUnixProcessID org.freedesktop.impl.portal.desktop.gtk 2>/dev/null |
    sed -n 's/^(uint32 \([0-9]*\),)$/\1/p'
}

# pick USE_PORTAL DIALOG_OWNER: runs the program, waits for the chooser
# among the windows of DIALOG_OWNER ("portal" or "program"), types the
# photo's path and expects the pick to resolve with it.
pick() {
  local use_portal=$1 owner=$2 program dialog="" owner_pid
  ${use_portal:+env GTK_USE_PORTAL=$use_portal} "$app/tavrone" >"$work/stdout" 2>"$work/stderr" &
  program=$!
  pids+=($program)
  for _ in $(seq 120); do
    if [ "$owner" = portal ]; then owner_pid=$(portal_gtk_pid); else owner_pid=$program; fi
    [ -n "$owner_pid" ] && dialog=$(xdotool search --onlyvisible --pid "$owner_pid" --name '^Open$' 2>/dev/null | tail -1 || true)
    [ -n "$dialog" ] && break
    kill -0 $program 2>/dev/null || fail "the program ended before a chooser showed"
    sleep 0.5
  done
  [ -n "$dialog" ] || fail "no chooser of the $owner within a minute"
  echo "portal_test: the chooser is window $dialog of the $owner (process $owner_pid)"
  # The dialog takes keys only once it has settled; a busy machine is slow.
  sleep 2
  xdotool windowfocus --sync "$dialog"
  xdotool key --delay 100 ctrl+l
  xdotool type --delay 20 "$work/photo.jpg"
  sleep 1
  xdotool key --delay 200 Return
  for _ in $(seq 60); do grep -q '^portal_test:' "$work/stdout" && break; sleep 0.5; done
  grep -qx 'portal_test:resolved photo.jpg' "$work/stdout" || fail "the pick did not resolve with photo.jpg"
  wait $program 2>/dev/null || true
}

pick "" portal
grep -q 'member=OpenFile' "$work/monitor" || fail "the pick did not go through the portal's OpenFile"
echo "portal_test: with a portal running, the pick went through its OpenFile and resolved"

calls=$(grep -c 'member=OpenFile' "$work/monitor")
pick 0 program
[ "$(grep -c 'member=OpenFile' "$work/monitor")" = "$calls" ] || fail "GTK_USE_PORTAL=0 still went through the portal"
echo "portal_test: GTK_USE_PORTAL=0 showed GTK's own dialog and resolved"
echo "portal_test: ok"
