#!/usr/bin/env bash
# Start-up of the application window, measured from exec, against the floor a
# user would otherwise have: a GTK window with a bare web view (bench/bare_view,
# built with the app) using the same hardware-acceleration policy as the app.
#
#   first statement  the bundle's first statement runs (the app only)
#   evaluated        the bundle's last statement has run: its parse and its
#                    modules' set-up are done (the app only)
#   committed        the first render is in the document (the app only)
#   first frame      the UI is in the document and a frame has been drawn
#                    after it: the page sees its content in the DOM, then
#                    waits two animation frames (the second begins once the
#                    first has been painted) and logs Date.now(). The demo
#                    does this from a prelude that watches #root; the bare
#                    view's page has its content from the start. Both logs
#                    reach the process's output (the app's through its
#                    console bridge, the bare view's through WebKit's own
#                    console printing).
#   PSS              whole application, 1 s after the first frame: the sum of
#                    /proc/PID/smaps_rollup Pss over the process and its
#                    WebKit children (web and network processes)
#   CPU              processor time each process has used by then (user +
#                    system, from /proc/PID/stat): the UI process, the web
#                    process and the network process. Unlike the times it
#                    hardly moves with what else the machine runs, so it
#                    shows a change in the work itself even on a busy machine.
#
# Runs alternate app and bare view; medians of RUNS (default 7) under a
# private Xvfb. PSS splits shared pages among every process mapping them, so
# other WebKit processes on the machine make it smaller: compare the two
# columns of one run, not runs on different machines.
#
# With SANDBOX=compare each round also runs the app with its web sandbox off
# (TAVRONE_WEB_SANDBOX=off), and the two are compared: what the sandbox costs
# to the first frame and in memory (bubblewrap's processes and the D-Bus
# proxies WebKit starts for it count in the app's PSS).
#
# Usage: bench/startup.sh [build-dir]   (the build must have built bare_view,
# which builds the application, its modules and the bundle with it)
set -euo pipefail
if ! { [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; }; then
  exec "$(dirname "$0")/../scripts/with-display" "$0" "$@"
fi
build=$(cd "${1:-$(dirname "$0")/../build}" && pwd)
runs=${RUNS:-7}
[ -f "$build/Bundle/index.windows.bundle" ] || { echo "no bundle in $build/Bundle" >&2; exit 1; }
[ -x "$build/bare_view" ] || { echo "no $build/bare_view; build the bare_view target" >&2; exit 1; }

work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
[ -z "${KEEP:-}" ] || echo "work folder: $work" >&2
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


# run LABEL COMMAND...: prints "first-statement first-frame pss evaluated
# committed ui-cpu web-cpu network-cpu" (ms ms MB ms ms ms ms ms); the marks
# the page lacks are 0.
run() {
  local label=$1; shift
  local out="$work/$label.out" start pid statement frame pss evaluated committed
  start=$(now_ms)
  "$@" >"$out" 2>"$work/$label.err" & pid=$!
  for _ in $(seq 3000); do
    cat "$out" "$work/$label.err" | grep -q 'bench:first-frame' && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.02
  done
  sleep 1
  pss=$(pss_mb "$pid")
  cpu=$(cpu_ms "$pid")
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  frame=$(cat "$out" "$work/$label.err" | grep -o 'bench:first-frame [0-9]*' | awk '{print $2}' || true)
  statement=$(cat "$out" "$work/$label.err" | grep -o 'bench:first-statement [0-9]*' | awk '{print $2}' || true)
  if [ -z "$frame" ]; then
    echo "$label drew no first frame:" >&2; cat "$out" "$work/$label.err" >&2; exit 1
  fi
  mark() { cat "$out" "$work/$label.err" | grep -o "bench:$1 [0-9]*" | awk '{print $2}' || true; }
  evaluated=$(mark evaluated); committed=$(mark committed)
  echo "$(( ${statement:-$start} - start )) $((frame - start)) $pss $(( ${evaluated:-$start} - start )) $(( ${committed:-$start} - start )) $cpu"
}

# The app says which policy it chose; the bare view takes the same.
policy=default
: >"$work/app.txt"; : >"$work/bare.txt"; : >"$work/unsandboxed.txt"
for i in $(seq "$runs"); do
  G_MESSAGES_DEBUG=tavrone run app "$work/app/tavrone" >>"$work/app.txt"
  if [ "$i" = 1 ] && cat "$work/app.out" "$work/app.err" | grep -q 'hardware acceleration: never'; then policy=never; fi
  run bare "$build/bare_view" "$policy" >>"$work/bare.txt"
  if [ "${SANDBOX:-}" = compare ]; then
    TAVRONE_WEB_SANDBOX=off run unsandboxed "$work/app/tavrone" >>"$work/unsandboxed.txt"
  fi
done

col() { awk -v c="$1" '{print $c}' "$2" | median; }
statement=$(col 1 "$work/app.txt")
app_frame=$(col 2 "$work/app.txt"); bare_frame=$(col 2 "$work/bare.txt")
app_pss=$(col 3 "$work/app.txt"); bare_pss=$(col 3 "$work/bare.txt")
echo "runs: $runs (median), acceleration policy: $policy, load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "tavrone:   exec -> bundle's first statement  ${statement} ms"
echo "tavrone:   exec -> bundle evaluated          $(col 4 "$work/app.txt") ms"
echo "tavrone:   exec -> first render committed    $(col 5 "$work/app.txt") ms"
echo "tavrone:   exec -> demo's first frame        ${app_frame} ms   (aim 600 ms)"
echo "bare view: exec -> page's first frame        ${bare_frame} ms"
awk -v a="$app_frame" -v b="$bare_frame" 'BEGIN {printf "ratio first frame tavrone / bare view: %.2f   (goal <= 1.2)\n", a / b}'
echo "tavrone:   PSS after the first frame         ${app_pss} MB   (goal <= 150 MB)"
echo "bare view: PSS after the first frame         ${bare_pss} MB"
awk -v a="$app_pss" -v b="$bare_pss" 'BEGIN {printf "ratio PSS tavrone / bare view: %.2f\n", a / b}'
echo "tavrone:   CPU ms by then, UI / web / network  $(col 6 "$work/app.txt") / $(col 7 "$work/app.txt") / $(col 8 "$work/app.txt")"
echo "bare view: CPU ms by then, UI / web / network  $(col 6 "$work/bare.txt") / $(col 7 "$work/bare.txt") / $(col 8 "$work/bare.txt")"
if [ "${SANDBOX:-}" = compare ]; then
  off_frame=$(col 2 "$work/unsandboxed.txt"); off_pss=$(col 3 "$work/unsandboxed.txt")
  echo "sandbox off: exec -> demo's first frame      ${off_frame} ms"
  awk -v a="$app_frame" -v b="$off_frame" 'BEGIN {printf "ratio first frame sandbox on / off: %.3f   (goal <= 1.05)\n", a / b}'
  echo "sandbox off: PSS after the first frame       ${off_pss} MB"
  awk -v a="$app_pss" -v b="$off_pss" 'BEGIN {printf "ratio PSS sandbox on / off: %.3f   (goal <= 1.05)\n", a / b}'
  echo "samples sandbox off (statement frame pss evaluated committed ui-cpu web-cpu network-cpu): $(tr '\n' ';' <"$work/unsandboxed.txt")"
fi
echo "samples tavrone (statement frame pss evaluated committed ui-cpu web-cpu network-cpu): $(tr '\n' ';' <"$work/app.txt")"
echo "samples bare view (statement frame pss evaluated committed ui-cpu web-cpu network-cpu): $(tr '\n' ';' <"$work/bare.txt")"
