#!/usr/bin/env bash
# The first store call of a run with the master key in the desktop's keyring
# (a gnome-keyring-daemon on a bus of the bench's own, as a session has it)
# against the same call with the key in its file: each run is a new
# store_tool process reading an item, so its time holds the key's look-up
# (libsecret loaded, the bus asked, the secret fetched) or the key file's
# read. Prints the medians of ROUNDS (default 21) runs and their ratio.
#
# Usage: bench/keyring_first_call.sh [build]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
rounds=${ROUNDS:-21}
tool="$build/store_tool"
[ -x "$tool" ] || { echo "no $tool: build it first" >&2; exit 1; }
work=$(mktemp -d)
cleanup() {
  [ -n "${keyring_pid:-}" ] && kill "$keyring_pid" 2>/dev/null
  [ -n "${bus_pid:-}" ] && kill "$bus_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cat > "$work/bus.conf" <<'CONF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
CONF
mkdir -p "$work/runtime" "$work/keyring-home" "$work/file-home"
chmod 700 "$work/runtime"
dbus-daemon --config-file="$work/bus.conf" --fork --print-address=3 --print-pid=4 3>"$work/address" 4>"$work/pid"
bus_pid=$(cat "$work/pid")
export DBUS_SESSION_BUS_ADDRESS=$(cat "$work/address") XDG_RUNTIME_DIR="$work/runtime"
printf 'bench password' | XDG_DATA_HOME="$work/runtime" gnome-keyring-daemon --foreground --unlock --components=secrets \
  >/dev/null 2>&1 &
keyring_pid=$!
for _ in $(seq 100); do
  gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
    --method org.freedesktop.Secret.Service.ReadAlias default 2>/dev/null | grep -q login && break
  sleep 0.05
done

# ms of one run of the tool with the given home and key store.
one_run() {
  local start end
  start=$(date +%s%N)
  XDG_DATA_HOME="$1" XDG_CONFIG_HOME="$1/config" TAVRONE_KEY_STORE="$2" "$tool" get token >/dev/null
  end=$(date +%s%N)
  echo $(( (end - start) / 1000 ))
}
median() { sort -n | awk '{ v[NR] = $1 } END { printf "%.2f", v[int((NR + 1) / 2)] / 1000 }'; }

XDG_DATA_HOME="$work/keyring-home" XDG_CONFIG_HOME="$work/keyring-home/config" "$tool" set token value >/dev/null
XDG_DATA_HOME="$work/file-home" XDG_CONFIG_HOME="$work/file-home/config" TAVRONE_KEY_STORE=file "$tool" set token value >/dev/null
[ -f "$work/keyring-home/config/tavrone/master-key.keyring" ] || { echo "the key did not go to the keyring" >&2; exit 1; }
[ -f "$work/file-home/config/tavrone/master-key" ] || { echo "the file key is missing" >&2; exit 1; }

keyring=() file=()
for _ in $(seq "$rounds"); do
  keyring+=("$(one_run "$work/keyring-home" "")")
  file+=("$(one_run "$work/file-home" file)")
done
k=$(printf '%s\n' "${keyring[@]}" | median)
f=$(printf '%s\n' "${file[@]}" | median)
echo "first getItem of a run (process start included), median of $rounds:"
echo "  key in the keyring  $k ms"
echo "  key in its file     $f ms"
awk -v k="$k" -v f="$f" 'BEGIN { printf "  keyring / file      %.2fx (+%.2f ms)\n", k / f, k - f }'
