#!/usr/bin/env bash
# Start-up time of the application window, measured from exec:
#   first statement  the bundle's first statement runs
#   first frame      the demo application has put its UI into the page and a
#                    frame has been drawn after it (two animation frames later)
# Median of RUNS (default 5) runs under a private Xvfb, against the floor a
# user would otherwise have: WebKitGTK's own MiniBrowser opening a page whose
# first script prints the time.
#
# Usage: bench/startup.sh [build-dir]   (the build must have built the bundle)
set -euo pipefail
if ! { [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; }; then
  exec "$(dirname "$0")/../scripts/with-display" "$0" "$@"
fi
build=$(cd "${1:-$(dirname "$0")/../build}" && pwd)
runs=${RUNS:-5}
minibrowser=/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser
[ -f "$build/Bundle/index.windows.bundle" ] || { echo "no bundle in $build/Bundle" >&2; exit 1; }

work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
# A runtime folder of its own, so a tavrone already running for this user is
# not taken for the main instance.
[ -z "${KEEP:-}" ] || echo "work folder: $work" >&2
mkdir -m 0700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$work/app/Bundle"
cp "$build/tavrone" "$build"/*.so "$work/app/"
# The demo bundle with a prelude that reports the two moments on the console
# (which goes to stdout) and closes the window after the first frame.
cat > "$work/app/Bundle/index.windows.bundle" <<'JS'
console.log('bench:first-statement ' + Date.now());
(() => {
  const root = document.getElementById('root');
  const watch = new MutationObserver(() => {
    if (!root.firstChild) return;
    watch.disconnect();
    requestAnimationFrame(() => requestAnimationFrame(() => {
      console.log('bench:first-frame ' + Date.now());
      setTimeout(() => window.close(), 50);
    }));
  });
  watch.observe(root, { childList: true, subtree: true });
})();
JS
cat "$build/Bundle/index.windows.bundle" >> "$work/app/Bundle/index.windows.bundle"
cat > "$work/page.html" <<'HTML'
<!DOCTYPE html><html><body><div id="root"></div>
<script>console.log('bench:first-statement ' + Date.now());</script></body></html>
HTML

now_ms() { date +%s%3N; }

median() { sort -n | awk '{v[NR]=$1} END {print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'; }

run_app() {
  local start out
  start=$(now_ms)
  out=$(timeout 60 "$work/app/tavrone" 2>/dev/null || true)
  local first frame
  first=$(sed -n 's/^bench:first-statement //p' <<<"$out")
  frame=$(sed -n 's/^bench:first-frame //p' <<<"$out")
  echo "$((first - start)) $((frame - start))"
}

run_minibrowser() {
  local start first pid
  start=$(now_ms)
  # Its console lines may come on either stream; line-buffered, or the
  # browser keeps them until it exits.
  stdbuf -oL "$minibrowser" --enable-write-console-messages-to-stdout=true "file://$work/page.html" \
    >"$work/mb.out" 2>&1 & pid=$!
  for _ in $(seq 600); do
    grep -q 'bench:first-statement' "$work/mb.out" && break
    sleep 0.05
  done
  kill $pid 2>/dev/null; wait $pid 2>/dev/null || true
  first=$(grep -o 'bench:first-statement [0-9]*' "$work/mb.out" | awk '{print $2}' || true)
  [ -n "$first" ] || { echo "MiniBrowser printed no time:" >&2; cat "$work/mb.out" >&2; exit 1; }
  echo "$((first - start))"
}

measure() {
  : >"$work/app.txt"; : >"$work/mb.txt"
  for _ in $(seq "$runs"); do
    run_app >>"$work/app.txt"
    run_minibrowser >>"$work/mb.txt"
  done
  local statement frame browser
  statement=$(awk '{print $1}' "$work/app.txt" | median)
  frame=$(awk '{print $2}' "$work/app.txt" | median)
  browser=$(median <"$work/mb.txt")
  echo "runs: $runs (median), load average: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "tavrone: exec -> bundle's first statement  ${statement} ms   (goal < 400 ms)"
  echo "tavrone: exec -> demo app's first frame     ${frame} ms"
  echo "MiniBrowser: exec -> page's first statement ${browser} ms"
  awk -v a="$statement" -v b="$browser" 'BEGIN {printf "ratio first statement tavrone / MiniBrowser: %.2f\n", a / b}'
  echo "samples (first statement, first frame): $(tr '\n' ';' <"$work/app.txt")"
  echo "samples MiniBrowser: $(tr '\n' ' ' <"$work/mb.txt")"
}

export GSETTINGS_BACKEND=memory
measure
