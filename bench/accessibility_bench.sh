#!/usr/bin/env bash
# What the screen reader's bridge costs the window, under a private Xvfb and session bus with
# the AT-SPI2 bus launcher (at-spi2-core):
#  1. with no reader listening (org.a11y.Status IsEnabled false, as on a desktop without
#     Orca): the CPU the window spends on the synthetic camera's moving picture (a frame at
#     each of its pictures), against the same binary with the bridge off (NO_AT_BRIDGE=1) and,
#     given --before BINARY, against an older build; medians of 7 interleaved runs. Target:
#     within 5 %.
#  2. with a reader listening: the camera screen's tree read whole by pyatspi, each object's
#     role, name, states, extents, actions, text and value, one D-Bus call at a time as a
#     reader without a cache does. Target: under 50 ms.
#
#   bench/accessibility_bench.sh [BUILD_DIR] [--before BINARY]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/xvfb.sh
. "$root/bench/xvfb.sh"

build=${1:-$root/build}
shift || true
before=""
if [ "${1:-}" = "--before" ]; then before=$2; fi
binary="$build/snapora"
say() { echo "accessibility: $*"; }
[ -x "$binary" ] || { say "$binary not built yet; skipped" >&2; exit 0; }
for tool in Xvfb dbus-daemon /usr/libexec/at-spi-bus-launcher; do
  command -v "$tool" >/dev/null || { say "$tool is not installed; skipped" >&2; exit 0; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -n "${bus_group:-}" ] && kill -- "-$bus_group" 2>/dev/null || true
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

start_xvfb "$work" || { say "Xvfb did not start; skipped" >&2; exit 0; }
unset WAYLAND_DISPLAY
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"
# The session bus and the launcher in a process group of their own, ended by it.
setsid bash -c 'dbus-daemon --session --nofork --print-address=3 3>"$0/bus" >/dev/null 2>&1 &
  for _ in $(seq 100); do [ -s "$0/bus" ] && break; sleep 0.05; done
  DBUS_SESSION_BUS_ADDRESS=$(head -1 "$0/bus") exec /usr/libexec/at-spi-bus-launcher \
    --launch-immediately >/dev/null 2>&1' "$work" &
bus_group=$!
for _ in $(seq 100); do [ -s "$work/bus" ] && break; sleep 0.05; done
DBUS_SESSION_BUS_ADDRESS=$(head -1 "$work/bus")
export DBUS_SESSION_BUS_ADDRESS
python3_bin=/usr/bin/python3
for _ in $(seq 100); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
    string:org.a11y.Bus 2>/dev/null | grep -q true && break
  sleep 0.05
done
status() {
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled "variant:boolean:$1" >/dev/null
}

# CPU seconds of every thread of a process, from the scheduler's nanoseconds.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { print s + 0 }'; }

# One run: the window with the synthetic camera, settled for 2 s, measured for 5 s. Prints
# the CPU share of one core in per mille.
run_once() {
  local exe=$1 bridge=$2
  rm -rf "$work/album" "$work/preferences.json"
  if [ "$bridge" = off ]; then export NO_AT_BRIDGE=1; else unset NO_AT_BRIDGE; fi
  XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" \
    "$exe" --scale 1 --camera synthetic --album "$work/album" \
    --preferences "$work/preferences.json" --no-mail >/dev/null 2>&1 &
  local app=$!
  pids+=("$app")
  unset NO_AT_BRIDGE
  sleep 2
  local a b start end
  a=$(cpu_ns "$app"); start=$(date +%s%N)
  sleep 5
  b=$(cpu_ns "$app"); end=$(date +%s%N)
  kill "$app"; wait "$app" 2>/dev/null || true
  echo $(( (b - a) * 1000 / (end - start) ))
}

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

status false
on=() off=() old=()
for _ in $(seq 7); do
  on+=("$(run_once "$binary" on)")
  off+=("$(run_once "$binary" off)")
  [ -n "$before" ] && old+=("$(run_once "$before" on)")
done
m_on=$(median "${on[@]}")
m_off=$(median "${off[@]}")
per_mille() { awk -v v="$1" 'BEGIN { printf "%.1f%%", v / 10 }'; }
say "no reader listening, synthetic camera: bridge watching $(per_mille "$m_on") of a core," \
  "bridge off $(per_mille "$m_off") (medians of 7 interleaved runs of 5 s;" \
  "runs: ${on[*]} / ${off[*]} per mille)"
if [ -n "$before" ]; then
  m_old=$(median "${old[@]}")
  say "  the build before: $(per_mille "$m_old") (runs: ${old[*]} per mille)"
fi
awk -v a="$m_on" -v b="$m_off" 'BEGIN { printf "accessibility:   difference %+.1f %%\n", (b > 0 ? 100 * (a - b) / b : 0) }'

status true
listening=()
for _ in $(seq 3); do listening+=("$(run_once "$binary" on)"); done
say "  with a reader listening (the tree built at every turn): $(per_mille "$(median "${listening[@]}")")" \
  "(median of 3; runs: ${listening[*]} per mille)"

if ! "$python3_bin" -c 'import pyatspi' 2>/dev/null; then
  say "no python3-pyatspi; the reader's figures skipped" >&2
  exit 0
fi
XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" \
  "$binary" --scale 1 --camera synthetic --album "$work/album" \
  --preferences "$work/preferences.json" --no-mail >/dev/null 2>&1 &
app=$!
pids+=("$app")
times=$(printf 'time 20\nquit\n' | "$python3_bin" "$root/tests/e2e/atspi_client.py" "$app" | tail -1)
objects=$(printf 'tree\nquit\n' | "$python3_bin" "$root/tests/e2e/atspi_client.py" "$app" | tail -1 |
  grep -o '"role"' | wc -l)
"$python3_bin" - "$times" "$objects" <<'EOF'
import json, statistics, sys
times = json.loads(sys.argv[1])
print("accessibility: the camera screen's tree (%s objects) read whole by pyatspi: first %.1f ms, "
      "median of %d %.1f ms, worst %.1f ms (target: under 50 ms)"
      % (sys.argv[2], times[0], len(times), statistics.median(times), max(times)))
EOF
