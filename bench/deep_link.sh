#!/usr/bin/env bash
# Deep-link hand-over, measured end to end with the real executable:
#   second process   exec of `tavrone tavrone://...` to its exit with status 0
#                    while a main instance runs (goal: under 15 ms)
#   exec to script   exec of that second process to the main instance's
#                    script receiving the URL as its "url" event (goal: under
#                    50 ms)
# Median of RUNS (default 10), against the floor of any launch: exec and exit
# of /bin/true, and of the same executable with no main instance's work (the
# ratio says what the hand-over costs on top of starting a process).
#
# Usage: bench/deep_link.sh [build-dir]   (the build must have built the host)
set -euo pipefail
build=$(cd "${1:-$(dirname "$0")/../build}" && pwd)
runs=${RUNS:-10}
[ -x "$build/tavrone" ] && [ -f "$build/Microsoft.ReactNative.so" ] || {
  echo "no tavrone with its window host in $build" >&2; exit 1; }

work=$(mktemp -d)
main_pid=
cleanup() {
  [ -n "$main_pid" ] && kill "$main_pid" 2>/dev/null && wait "$main_pid" 2>/dev/null
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/app/Bundle" "$work/runtime"
chmod 700 "$work/runtime"
cp "$build/tavrone" "$build"/*.so "$work/app/"
# A plain script: says when it is ready, and prints each URL with the time
# (milliseconds since the epoch) at which it arrived.
cat > "$work/app/Bundle/index.windows.bundle" <<'JS'
RN$registerCallableModule('RCTDeviceEventEmitter', () => ({
  emit(event, payload) {
    if (event === 'url') console.log('url ' + payload.url + ' ' + (performance.timeOrigin + performance.now()));
  },
}));
__turboModuleProxy('TavProtocol').ready().then((url) => console.log('ready ' + JSON.stringify(url)));
JS

if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  exec 3< <(Xvfb -displayfd 1 -screen 0 1600x1000x24 -nolisten tcp 2>/dev/null & echo "pid $!")
  read -r _ xvfb_pid <&3
  read -r display <&3
  export DISPLAY=":$display"
fi
export XDG_RUNTIME_DIR="$work/runtime" GSETTINGS_BACKEND=memory

"$work/app/tavrone" >"$work/main.out" 2>"$work/main.err" &
main_pid=$!
for _ in $(seq 1 200); do grep -q '^ready ' "$work/main.out" 2>/dev/null && break; sleep 0.05; done
grep -q '^ready ' "$work/main.out" || { echo "the main instance's script did not start" >&2; cat "$work/main.err" >&2; exit 1; }

python3 - "$work" "$runs" <<'PY'
import os, statistics, subprocess, sys, time
work, runs = sys.argv[1], int(sys.argv[2])
app = os.path.join(work, "app", "tavrone")
out = os.path.join(work, "main.out")

def run_ms(argv):
    start = time.perf_counter()
    status = subprocess.run(argv).returncode
    took = (time.perf_counter() - start) * 1000
    if status != 0:
        sys.exit(f"{argv} exited with {status}")
    return took

def arrival_ms(url, deadline_s=5):
    end = time.time() + deadline_s
    while time.time() < end:
        with open(out) as f:
            for line in f:
                parts = line.split()
                if len(parts) == 3 and parts[0] == "url" and parts[1] == url:
                    return float(parts[2])
        time.sleep(0.002)
    sys.exit(f"{url} never reached the script")

floor = [run_ms(["/bin/true"]) for _ in range(runs)]
second, to_script = [], []
for i in range(runs):
    url = f"tavrone://bench/{i}?q=%C3%BC"
    exec_at = time.time() * 1000
    second.append(run_ms([app, url]))
    to_script.append(arrival_ms(url) - exec_at)
    time.sleep(0.05)

med = statistics.median
print(f"runs: {runs} (median), load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
print(f"second process, exec to exit 0:   {med(second):6.1f} ms   goal < 15 ms   "
      f"{med(second) / med(floor):.1f}x /bin/true ({med(floor):.1f} ms)")
print(f"exec to the script's url event:   {med(to_script):6.1f} ms   goal < 50 ms")
PY
