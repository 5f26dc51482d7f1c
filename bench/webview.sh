#!/usr/bin/env bash
# What a WebView costs: bench/webview_app (a scrolling screen with one WebView
# of a loopback page) run in the app, against the same app built from another
# checkout (BASELINE=<checkout whose build/ is built>, e.g. one from before a
# change to the WebView), or alone.
#
#   mount → paint   from the WebView's mount (the app logs Date.now()) to the
#                   page's first frame: the loopback page waits two animation
#                   frames after its first script ran (the second begins once
#                   the first was painted) and asks the loopback server for
#                   /painted?t=<Date.now()>. Both clocks are the machine's.
#   PSS             whole application 1 s after that paint: the sum of
#                   /proc/PID/smaps_rollup Pss over the process and all its
#                   children (web, network, bubblewrap, D-Bus proxies)
#   frames          the app scrolls its screen 12 px per frame for 3 s; the
#                   intervals between the app page's animation frames (mean,
#                   median, 95th and 99th percentile, ms)
#
# Medians of RUNS (default 5) under a private Xvfb. The iframe version (each
# WebView an iframe inside the app's page) is commit 4ba3828: a checkout of it
# with its build/ built, as BASELINE, compares the two.
#
# Usage: bench/webview.sh [checkout]   (its build/ must hold tavrone and *.so)
set -euo pipefail
if ! { [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; }; then
  exec "$(dirname "$0")/../scripts/with-display" "$0" "$@"
fi
here=$(cd "$(dirname "$0")/.." && pwd)
checkout=$(cd "${1:-$here}" && pwd)
baseline=${BASELINE:+$(cd "$BASELINE" && pwd)}
runs=${RUNS:-5}

work=$(mktemp -d)
server_pid=
cleanup() {
  [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 0700 "$work/runtime" "$work/data" "$work/cache" "$work/config"
export XDG_RUNTIME_DIR="$work/runtime" XDG_DATA_HOME="$work/data" \
       XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
export GSETTINGS_BACKEND=memory

# The loopback server: the page, and a log line for each /painted.
cat >"$work/server.py" <<'PY'
import http.server, sys
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path.startswith('/painted'):
            print('painted ' + self.path.split('t=')[1], flush=True)
            self.send_response(204); self.end_headers(); return
        body = (b'<!DOCTYPE html><html><head><meta name="viewport" content="width=device-width">'
                b'<style>body{font:16px sans-serif;background:#e8f0ff}</style></head><body>'
                b'<h1>Loopback page</h1>' + b'<p>Some text of the page.</p>' * 40 +
                b'<script>requestAnimationFrame(()=>requestAnimationFrame(()=>'
                b'fetch("/painted?t="+Date.now())))</script></body></html>')
        self.send_response(200)
        self.send_header('Content-Type', 'text/html; charset=utf-8')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers(); self.wfile.write(body)
    def log_message(self, *args): pass
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
print('port %d' % server.server_address[1], flush=True)
server.serve_forever()
PY
python3 "$work/server.py" >"$work/server.log" & server_pid=$!
for _ in $(seq 100); do grep -q '^port ' "$work/server.log" 2>/dev/null && break; sleep 0.05; done
port=$(awk '/^port /{print $2}' "$work/server.log")
url="http://127.0.0.1:$port/page.html"

# lay_out NAME CHECKOUT: the app of that checkout with the bench app's bundle.
lay_out() {
  local dir="$work/$1" from=$2
  mkdir -p "$dir/Bundle"
  cp "$from/build/tavrone" "$from"/build/*.so "$dir/"
  node "$from/js/build.mjs" --app "$here/bench/webview_app" --outfile "$work/$1.bundle" >/dev/null
  printf 'globalThis.benchPageUrl = %s;\n' "\"$url\"" >"$dir/Bundle/index.windows.bundle"
  cat "$work/$1.bundle" >>"$dir/Bundle/index.windows.bundle"
  cp "$work/$1.bundle.map" "$dir/Bundle/index.windows.bundle.map" 2>/dev/null || true
  [ ! -f "$work/content-security-policy" ] || cp "$work/content-security-policy" "$dir/Bundle/"
}

. "$(dirname "$0")/process_figures.sh"

# run NAME: prints "mount→paint pss frames mean p50 p95 p99".
run() {
  local name=$1 out="$work/$1.out" err="$work/$1.err" pid mount painted pss frames
  : >"$work/server.log.$name"
  local before; before=$(grep -c '^painted' "$work/server.log" || true)
  "$work/$name/tavrone" >"$out" 2>"$err" & pid=$!
  for _ in $(seq 1500); do
    [ "$(grep -c '^painted' "$work/server.log" || true)" -gt "$before" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.02
  done
  sleep 1
  pss=$(pss_mb "$pid")
  for _ in $(seq 500); do
    grep -q 'bench:frames' "$out" "$err" && break
    sleep 0.02
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  mount=$(cat "$out" "$err" | grep -o 'bench:mount [0-9]*' | awk '{print $2}' | head -1)
  painted=$(grep '^painted' "$work/server.log" | tail -1 | awk '{print $2}')
  frames=$(cat "$out" "$err" | grep -o 'bench:frames .*' | cut -d' ' -f2- | head -1)
  if [ -z "$mount" ] || [ -z "$painted" ] || [ -z "$frames" ]; then
    echo "$name: no complete run:" >&2; cat "$out" "$err" >&2; exit 1
  fi
  echo "$((painted - mount)) $pss $frames"
}

names=(app)
lay_out app "$checkout"
if [ -n "$baseline" ]; then lay_out baseline "$baseline"; names+=(baseline); fi
for name in "${names[@]}"; do : >"$work/$name.txt"; done
for _ in $(seq "$runs"); do
  for name in "${names[@]}"; do run "$name" >>"$work/$name.txt"; done
done

col() { awk -v c="$1" '{print $c}' "$2" | median; }
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
for name in "${names[@]}"; do
  f="$work/$name.txt"
  echo "$name: mount → paint $(col 1 "$f") ms   PSS $(col 2 "$f") MB   frames: mean $(col 4 "$f") ms, p50 $(col 5 "$f"), p95 $(col 6 "$f"), p99 $(col 7 "$f") ($(col 3 "$f") frames in 3 s)"
  echo "  samples (mount→paint pss frames mean p50 p95 p99): $(tr '\n' ';' <"$f")"
done
if [ -n "$baseline" ]; then
  for c in 1:mount→paint 2:PSS 4:mean-frame 6:p95-frame; do
    awk -v a="$(col "${c%%:*}" "$work/app.txt")" -v b="$(col "${c%%:*}" "$work/baseline.txt")" -v n="${c#*:}" \
      'BEGIN {printf "ratio %s app / baseline: %.2f\n", n, (b ? a / b : 0)}'
  done
fi
