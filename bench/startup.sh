#!/usr/bin/env bash
# Start-up of the application window, measured from exec, against the floor a
# user would otherwise have: a GTK window with a bare web view (bench/bare_view,
# built with the app) using the same hardware-acceleration policy as the app.
# Both are measured the same way, each figure from exec.
#
# What the user sees, from the screen:
#   on screen        the window is mapped. The bench's X server has no
#                    window manager and no compositor, so a mapped window is
#                    on the screen at once, showing what is behind it (the
#                    root, magenta) until it is drawn.
#   painted          the window is drawn, its background at least. Under a
#                    compositor, the window would appear here.
#   content          the window shows content: no longer nearly all of one
#                    colour (99.5 % of a 64x64 grid of samples)
#   These come from frame_watch (tests/rn_apps/frame_watch.cpp, built with
#   the app suite), started before each launch. It has no polling period: it
#   sleeps until the X server reports a change (a window mapped, moved or
#   resized, anything drawn on the screen), then takes one screenshot of the
#   window and classifies it, so it sees every change and takes no processor
#   time from the programs it watches while nothing changes (it runs on the
#   same cores). A figure is stamped when the report is read, before that
#   screenshot: late by the watcher's wake-up, and by at most one screenshot
#   when the change comes during one (0.12 to 0.18 ms for 1280x860 through
#   shared memory, measured here; 5 to 7 ms through the X socket, which it
#   falls back to where shared memory is refused). Both ends are whole
#   milliseconds of the wall clock (the bench's before exec, frame_watch's
#   when it starts watching), so each figure is good to about 2 ms. What
#   watching cost is printed with the figures: its looks per launch, its own
#   processor time while watching, and the wall time its looks took, the X
#   server's part and its waits for a server busy with the programs' drawing
#   included. Measured once, with RUNS=3 on 6 cores of a machine loaded by
#   other work: 4 to 10 looks a launch, about 1 ms of processor time, 5 to
#   23 ms of looking.
#
# What the page sees, from its console (both reach the process's output: the
# app's through its console bridge, the bare view's through WebKit's own
# console printing):
#   first statement  the bundle's first statement runs (the app only)
#   evaluated        the bundle's last statement has run: its parse and its
#                    modules' set-up are done (the app only)
#   committed        the first render is in the document (the app only)
#   page first frame the UI is in the document and a frame has been drawn
#                    after it: the page sees its content in the DOM, then
#                    waits two animation frames (the second begins once the
#                    first has been painted) and logs Date.now(). The demo
#                    does this from a prelude that watches #root; the bare
#                    view's page has its content from the start. The app's
#                    window appears only once its page has its first screen,
#                    so for the app this includes the window's mapping.
#
# And what it took:
#   PSS              whole application, 1 s after both the page's first frame
#                    and content on the screen: the sum of
#                    /proc/PID/smaps_rollup Pss over the process and its
#                    WebKit children (web and network processes)
#   CPU              processor time each process has used by then (user +
#                    system, from /proc/PID/stat, 10 ms ticks): the UI
#                    process, the web process and the network process.
#                    Unlike the times it hardly moves with what else the
#                    machine runs, so it shows a change in the work itself
#                    even on a busy machine.
#
# Runs alternate app and bare view; medians of RUNS (default 7) on an Xvfb of
# the bench's own (1600x1000, 24 bits, no reset when its last client leaves:
# a watcher connecting meanwhile would fail). PSS splits shared pages among
# every process mapping them, so other WebKit processes on the machine make it
# smaller: compare the two columns of one run, not runs on different machines.
#
# With SANDBOX=compare each round also runs the app with its web sandbox off
# (TAVRONE_WEB_SANDBOX=off), and the two are compared: what the sandbox costs
# to the first frame and in memory (bubblewrap's processes and the D-Bus
# proxies WebKit starts for it count in the app's PSS).
#
# Usage: bench/startup.sh [build-dir]   (the build must have built bare_view,
# which builds the application, its modules, the bundle and frame_watch with
# it)
set -euo pipefail
build=$(cd "${1:-$(dirname "$0")/../build}" && pwd)
runs=${RUNS:-7}
watch=$build/frame_watch
[ -f "$build/Bundle/index.windows.bundle" ] || { echo "no bundle in $build/Bundle" >&2; exit 1; }
[ -x "$build/bare_view" ] || { echo "no $build/bare_view; build the bare_view target" >&2; exit 1; }
[ -x "$watch" ] || { echo "no $watch; build with the tests (BUILD_TESTING on)" >&2; exit 1; }

work=$(mktemp -d)
xvfb=
cleanup() {
  [ -z "$xvfb" ] || { kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null || true; }
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
[ -z "${KEEP:-}" ] || echo "work folder: $work" >&2

# Never the user's own display: a window manager or compositor there would
# change what "on screen" means, and frame_watch paints the root.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.err" &
xvfb=$!
for _ in $(seq 500); do [ -s "$work/display" ] && break; kill -0 "$xvfb" 2>/dev/null || break; sleep 0.01; done
[ -s "$work/display" ] || { echo "Xvfb did not start:" >&2; cat "$work/xvfb.err" >&2; exit 1; }
export DISPLAY=:$(cat "$work/display")

# Folders of its own, so a tavrone already running for this user is not taken
# for the main instance and no run sees another's data or cache.
mkdir -m 0700 "$work/runtime" "$work/data" "$work/cache" "$work/config"
export XDG_RUNTIME_DIR="$work/runtime" XDG_DATA_HOME="$work/data" \
       XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
export GSETTINGS_BACKEND=memory
mkdir -p "$work/app/Bundle"
cp "$build/tavrone" "$build"/*.so "$work/app/"
[ ! -f "$build/tavrone.png" ] || cp "$build/tavrone.png" "$work/app/"
cat > "$work/app/Bundle/index.windows.bundle" <<'JS'
console.log('bench:first-statement ' + Date.now());
(() => {
  const root = document.getElementById('root');
  const watch = new MutationObserver(() => {
    if (!root.firstChild) return;
    watch.disconnect();
    console.log('bench:committed ' + Date.now());
    requestAnimationFrame(() => requestAnimationFrame(() => {
      console.log('bench:first-frame ' + Date.now());
      setTimeout(() => window.close(), 60000);
    }));
  });
  watch.observe(root, { childList: true, subtree: true });
})();
JS
cat "$build/Bundle/index.windows.bundle" >> "$work/app/Bundle/index.windows.bundle"
printf "\n;console.log('bench:evaluated ' + Date.now());\n" >> "$work/app/Bundle/index.windows.bundle"

now_ms() { date +%s%3N; }
. "$(dirname "$0")/process_figures.sh"

# cpu_ms PID: "ui web network" processor milliseconds of the process and its
# WebKit children, told apart by name (the UI is the process itself).
cpu_ms() {
  local pid ui=0 web=0 net=0 ticks name
  local hz; hz=$(getconf CLK_TCK)
  for pid in $(descendants "$1"); do
    # utime and stime are fields 14 and 15; the name in brackets may hold spaces.
    ticks=$(sed 's/^.*) //' /proc/"$pid"/stat 2>/dev/null | awk '{print $12 + $13}' || true)
    name=$(cat /proc/"$pid"/comm 2>/dev/null || true)
    ticks=${ticks:-0}
    case "$pid:$name" in
      "$1":*) ui=$((ui + ticks)) ;;
      *:WebKitWebProces*) web=$((web + ticks)) ;;
      *:WebKitNetworkPr*) net=$((net + ticks)) ;;
    esac
  done
  echo "$((ui * 1000 / hz)) $((web * 1000 / hz)) $((net * 1000 / hz))"
}

# first_look SCREEN-FILE: what frame_watch's first look saw.
first_look() { awk '/^[0-9]+ [a-z]+$/ {print $2; exit}' "$1"; }

# screen_figures SCREEN-FILE START: "on-screen painted content looks cpu busy" from
# what frame_watch printed, the times in ms from START (epoch ms).
screen_figures() {
  awk -v start="$2" '
    $1 == "ready" { ready = $2 }
    $1 ~ /^[0-9]+$/ && $2 != "none" && mapped == "" { mapped = $1 }
    mapped != "" && ($2 == "empty" || $2 == "content") && painted == "" { painted = $1 }
    mapped != "" && $2 == "content" && content == "" { content = $1 }
    $1 == "cost" { looks = $2; cpu = $4; busy = $7 }
    END { print ready + mapped - start, ready + painted - start, ready + content - start, looks, cpu, busy }
  ' "$1"
}

# run LABEL COMMAND...: prints "first-statement page-first-frame pss evaluated
# committed ui-cpu web-cpu network-cpu on-screen painted content watch-looks
# watch-cpu watch-busy" (ms ms MB ms ms ms ms ms ms ms ms count ms ms); the
# marks the page lacks are 0.
run() {
  local label=$1; shift
  local out="$work/$label.out" err="$work/$label.err" seen="$work/$label.screen"
  local start pid watcher statement frame pss cpu evaluated committed
  # It ends at the first screenshot with content. Its first look must find
  # no window: the previous launch's may take a moment to go.
  for _ in $(seq 50); do
    "$watch" --timeout 30000 --settle 0 >"$seen" 2>&1 & watcher=$!
    for _ in $(seq 1000); do
      grep -q '^[0-9]* [a-z]*$' "$seen" && break
      kill -0 "$watcher" 2>/dev/null || break
      sleep 0.005
    done
    [ "$(first_look "$seen")" = none ] && break
    kill "$watcher" 2>/dev/null || true
    wait "$watcher" 2>/dev/null || true
    sleep 0.1
  done
  [ "$(first_look "$seen")" = none ] || { echo "frame_watch did not start on an empty screen:" >&2; cat "$seen" >&2; exit 1; }
  start=$(now_ms)
  "$@" >"$out" 2>"$err" & pid=$!
  # Waiting costs nothing until the screen has content (or either ends).
  wait -n "$watcher" "$pid" 2>/dev/null || true
  if kill -0 "$pid" 2>/dev/null; then
    for _ in $(seq 1500); do
      cat "$out" "$err" | grep -q 'bench:first-frame' && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.02
    done
    sleep 1
  fi
  pss=$(pss_mb "$pid")
  cpu=$(cpu_ms "$pid")
  kill "$pid" "$watcher" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  wait "$watcher" 2>/dev/null || true
  mark() { cat "$out" "$err" | grep -o "bench:$1 [0-9]*" | awk '{print $2}' || true; }
  frame=$(mark first-frame); statement=$(mark first-statement)
  if [ -z "$frame" ] || ! grep -q '^[0-9]* content$' "$seen"; then
    echo "$label showed no first frame:" >&2; cat "$seen" "$out" "$err" >&2; exit 1
  fi
  evaluated=$(mark evaluated); committed=$(mark committed)
  echo "$(( ${statement:-$start} - start )) $((frame - start)) $pss $(( ${evaluated:-$start} - start ))" \
    "$(( ${committed:-$start} - start )) $cpu $(screen_figures "$seen" "$start")"
}

# The app says which policy it chose; the bare view takes the same.
policy=default
: >"$work/app.txt"; : >"$work/bare.txt"; : >"$work/unsandboxed.txt"
# launch I NAME LABEL COMMAND...: one launch, its figures kept in
# LABEL.txt and said as they come.
launch() {
  local i=$1 name=$2 label=$3 line; shift 3
  line=$(run "$label" "$@")
  echo "$line" >>"$work/$label.txt"
  # shellcheck disable=SC2086
  set -- $line
  printf 'launch %s %-12s on screen %4s ms, painted %4s ms, content %4s ms, page first frame %4s ms, PSS %4s MB\n' \
    "$i" "$name:" "$9" "${10}" "${11}" "$2" "$3"
}
for i in $(seq "$runs"); do
  G_MESSAGES_DEBUG=tavrone launch "$i" tavrone app "$work/app/tavrone"
  if [ "$i" = 1 ] && cat "$work/app.out" "$work/app.err" | grep -q 'hardware acceleration: never'; then policy=never; fi
  launch "$i" "bare view" bare "$build/bare_view" "$policy"
  if [ "${SANDBOX:-}" = compare ]; then
    TAVRONE_WEB_SANDBOX=off launch "$i" "sandbox off" unsandboxed "$work/app/tavrone"
  fi
done

col() { awk -v c="$1" '{print $c}' "$2" | median; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
ratio3() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a / b}'; }
app_screen=$(col 11 "$work/app.txt"); bare_screen=$(col 11 "$work/bare.txt")
app_mapped=$(col 9 "$work/app.txt"); bare_mapped=$(col 9 "$work/bare.txt")
app_frame=$(col 2 "$work/app.txt"); bare_frame=$(col 2 "$work/bare.txt")
app_pss=$(col 3 "$work/app.txt"); bare_pss=$(col 3 "$work/bare.txt")
echo "runs: $runs (median), acceleration policy: $policy, load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "tavrone:   exec -> window on the screen      ${app_mapped} ms"
echo "tavrone:   exec -> window painted            $(col 10 "$work/app.txt") ms"
echo "tavrone:   exec -> window shows content      ${app_screen} ms   (aim 600 ms)"
echo "bare view: exec -> window on the screen      ${bare_mapped} ms"
echo "bare view: exec -> window painted            $(col 10 "$work/bare.txt") ms"
echo "bare view: exec -> window shows content      ${bare_screen} ms"
echo "ratio content on the screen tavrone / bare view: $(ratio "$app_screen" "$bare_screen")   (goal <= 1.2)"
echo "ratio window on the screen tavrone / bare view: $(ratio "$app_mapped" "$bare_mapped")"
echo "tavrone:   exec -> bundle's first statement  $(col 1 "$work/app.txt") ms"
echo "tavrone:   exec -> bundle evaluated          $(col 4 "$work/app.txt") ms"
echo "tavrone:   exec -> first render committed    $(col 5 "$work/app.txt") ms"
echo "tavrone:   exec -> page's first frame        ${app_frame} ms"
echo "bare view: exec -> page's first frame        ${bare_frame} ms"
echo "ratio page's first frame tavrone / bare view: $(ratio "$app_frame" "$bare_frame")"
echo "tavrone:   PSS after the first frame         ${app_pss} MB   (goal <= 150 MB)"
echo "bare view: PSS after the first frame         ${bare_pss} MB"
echo "ratio PSS tavrone / bare view: $(ratio "$app_pss" "$bare_pss")"
echo "tavrone:   CPU ms by then, UI / web / network  $(col 6 "$work/app.txt") / $(col 7 "$work/app.txt") / $(col 8 "$work/app.txt")"
echo "bare view: CPU ms by then, UI / web / network  $(col 6 "$work/bare.txt") / $(col 7 "$work/bare.txt") / $(col 8 "$work/bare.txt")"
echo "screen watcher a launch, tavrone: $(col 12 "$work/app.txt") looks, $(col 13 "$work/app.txt") ms CPU," \
  "$(col 14 "$work/app.txt") ms looking; bare view: $(col 12 "$work/bare.txt") looks," \
  "$(col 13 "$work/bare.txt") ms CPU, $(col 14 "$work/bare.txt") ms looking"
columns="statement page-frame pss evaluated committed ui-cpu web-cpu network-cpu on-screen painted content watch-looks watch-cpu watch-busy"
if [ "${SANDBOX:-}" = compare ]; then
  off_screen=$(col 11 "$work/unsandboxed.txt"); off_frame=$(col 2 "$work/unsandboxed.txt")
  off_pss=$(col 3 "$work/unsandboxed.txt")
  echo "sandbox off: exec -> window shows content  ${off_screen} ms"
  echo "ratio content on the screen sandbox on / off: $(ratio3 "$app_screen" "$off_screen")   (goal <= 1.05)"
  echo "sandbox off: exec -> page's first frame    ${off_frame} ms"
  echo "ratio page's first frame sandbox on / off: $(ratio3 "$app_frame" "$off_frame")"
  echo "sandbox off: PSS after the first frame     ${off_pss} MB"
  echo "ratio PSS sandbox on / off: $(ratio3 "$app_pss" "$off_pss")   (goal <= 1.05)"
  echo "samples sandbox off ($columns): $(tr '\n' ';' <"$work/unsandboxed.txt")"
fi
echo "samples tavrone ($columns): $(tr '\n' ';' <"$work/app.txt")"
echo "samples bare view ($columns): $(tr '\n' ';' <"$work/bare.txt")"
