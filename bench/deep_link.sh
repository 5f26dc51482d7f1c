#!/usr/bin/env bash
# Deep-link hand-over, measured end to end with the real executable:
#   second process   exec of `tavrone tavrone://...` to its exit with status 0
#                    while a main instance runs (goal: under 15 ms)
#   exec to script   exec of that second process to the main instance's
#                    script receiving the URL as its "url" event (goal: under
#                    50 ms)
# Median of RUNS (default 10), against what a GLib desktop program would
# otherwise use for the same job (a GApplication handing its URI to the first
# instance over the D-Bus session bus, gapplication_handover.c, on a private
# bus) and against the floor of any launch, exec and exit of /bin/true.
#
# Usage: bench/deep_link.sh [build-dir]   (the build must have built the host)
set -euo pipefail
# Without a display, run again under a private Xvfb for the bench's lifetime.
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  exec "$(dirname "$0")/../scripts/with-display" "$0" "$@"
fi
build=$(cd "${1:-$(dirname "$0")/../build}" && pwd)
runs=${RUNS:-10}
[ -x "$build/tavrone" ] && [ -f "$build/Microsoft.ReactNative.so" ] || {
  echo "no tavrone with its window host in $build" >&2; exit 1; }

work=$(mktemp -d)
main_pid=
cleanup() {
  [ -n "$main_pid" ] && kill "$main_pid" 2>/dev/null && wait "$main_pid" 2>/dev/null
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

export XDG_RUNTIME_DIR="$work/runtime" GSETTINGS_BACKEND=memory

"$work/app/tavrone" >"$work/main.out" 2>"$work/main.err" &
main_pid=$!
for _ in $(seq 1 200); do grep -q '^ready ' "$work/main.out" 2>/dev/null && break; sleep 0.05; done
grep -q '^ready ' "$work/main.out" || { echo "the main instance's script did not start" >&2; cat "$work/main.err" >&2; exit 1; }

cc -O2 "$(dirname "$0")/gapplication_handover.c" $(pkg-config --cflags --libs gio-2.0) \
  -o "$work/gapplication_handover"

dbus-run-session -- python3 - "$work" "$runs" <<'PY'
import os, statistics, subprocess, sys, time
work, runs = sys.argv[1], int(sys.argv[2])
app = os.path.join(work, "app", "tavrone")
gapp = os.path.join(work, "gapplication_handover")

cpu_ms = []  # user + system time of each run, less sensitive to load

def run_ms(argv):
    start = time.perf_counter()
    child = subprocess.Popen(argv)
    _, status, usage = os.wait4(child.pid, 0)
    took = (time.perf_counter() - start) * 1000
    child.returncode = 0
    if status != 0:
        sys.exit(f"{argv} ended with wait status {status}")
    cpu_ms.append((usage.ru_utime + usage.ru_stime) * 1000)
    return took

def arrival_ms(output, url, deadline_s=5):
    end = time.time() + deadline_s
    while time.time() < end:
        with open(output) as f:
            for line in f:
                parts = line.split()
                if len(parts) == 3 and parts[0] == "url" and parts[1] == url:
                    return float(parts[2])
        time.sleep(0.002)
    sys.exit(f"{url} never reached {output}")

# Median time of the later launch, and median time from its exec to the
# first instance printing the URL.
def measure(program, output):
    cpu_ms.clear()
    second, arrival = [], []
    for i in range(runs):
        url = f"tavrone://bench/{i}?q=%C3%BC"
        exec_at = time.time() * 1000
        second.append(run_ms([program, url]))
        arrival.append(arrival_ms(output, url) - exec_at)
        time.sleep(0.05)
    return statistics.median(second), statistics.median(arrival), statistics.median(cpu_ms)

floor = statistics.median([run_ms(["/bin/true"]) for _ in range(runs)])
floor_cpu = statistics.median(cpu_ms)
ours = measure(app, os.path.join(work, "main.out"))

gapp_out = os.path.join(work, "gapp.out")
with open(gapp_out, "w") as sink:
    first = subprocess.Popen([gapp], stdout=sink)
try:
    while "ready" not in open(gapp_out).read():
        time.sleep(0.01)
    theirs = measure(gapp, gapp_out)
finally:
    first.terminate()
    first.wait()

print(f"runs: {runs} (median), load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
print(f"{'':34}{'tavrone':>9}{'GApplication':>14}{'ratio':>8}   goal")
print(f"{'later launch, exec to exit 0':34}{ours[0]:7.1f}ms{theirs[0]:12.1f}ms"
      f"{theirs[0] / ours[0]:7.1f}x   < 15 ms   (/bin/true: {floor:.1f} ms)")
print(f"{'  of which CPU time (user+system)':34}{ours[2]:7.1f}ms{theirs[2]:12.1f}ms"
      f"{theirs[2] / ours[2]:7.1f}x             (/bin/true: {floor_cpu:.1f} ms)")
print(f"{'exec to the script receiving it':34}{ours[1]:7.1f}ms{theirs[1]:12.1f}ms"
      f"{theirs[1] / ours[1]:7.1f}x   < 50 ms")
PY
