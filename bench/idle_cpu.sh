#!/usr/bin/env bash
# CPU used by the desktop window while nothing animates: starts the window under a private
# Xvfb, lets it settle, then reads utime + stime of the process from /proc/PID/stat over
# 10 seconds. Target: under 1% of one core.
#
#   bench/idle_cpu.sh [BUILD_DIR] [-- extra snapora arguments]
set -euo pipefail
# shellcheck source=bench/xvfb.sh
. "$(dirname "$0")/xvfb.sh"

build=${1:-build}
shift || true
[ "${1:-}" = "--" ] && shift
binary="$build/snapora"
if [ ! -x "$binary" ]; then
  echo "idle_cpu: $binary not built yet; skipped" >&2
  exit 0
fi
if ! command -v Xvfb >/dev/null; then
  echo "idle_cpu: Xvfb is not installed; skipped" >&2
  exit 0
fi

work=$(mktemp -d)
cleanup() {
  [ -n "${app:-}" ] && kill "$app" 2>/dev/null && wait "$app" 2>/dev/null || true
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

start_xvfb "$work" || { echo "idle_cpu: Xvfb did not start; skipped" >&2; exit 0; }
unset WAYLAND_DISPLAY

# A still camera (a folder of one photo), so that nothing moves on the screen: the synthetic
# camera's scene moves by design and is measured with `-- --camera synthetic`.
mkdir -p "$work/still"
cp "$(dirname "$0")/../tests/fixtures/photo-2048x1536.jpg" "$work/still/"
XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_PICTURES_DIR="$work/pictures" \
  "$binary" --camera "folder:$work/still" --album "$work/album" \
  --preferences "$work/preferences.json" --outbox "$work/outbox" "$@" >/dev/null 2>&1 &
app=$!
sleep 3
kill -0 "$app" 2>/dev/null || { echo "idle_cpu: snapora exited early" >&2; exit 1; }

ticks() { awk '{ print $14 + $15 }' "/proc/$app/stat"; }
hz=$(getconf CLK_TCK)
before=$(ticks)
start=$(date +%s.%N)
sleep 10
after=$(ticks)
end=$(date +%s.%N)
awk -v a="$after" -v b="$before" -v hz="$hz" -v s="$start" -v e="$end" \
  'BEGIN { printf "idle_cpu: %.2f%% of one core over %.1f s\n", 100 * (a - b) / hz / (e - s), e - s }'
