#!/usr/bin/env bash
# A hidden window costs nothing: the window under the private Xvfb of pipewire_session.sh
# shows the 1920 x 1080 MJPEG camera at 30 frames a second, then is unmapped (as a minimised
# window is, without a window manager) and its CPU read from /proc/PID/stat over SECONDS
# (target: under 0.5% of one core); then mapped again, and the time from the map to the next
# live picture drawn (target: under 0.5 s), taken three times.
#
#   bench/hidden_window.sh [BUILD_DIR] [SECONDS]
set -euo pipefail

build=${1:-build}
seconds=${2:-10}
binary="$build/snapora"
bench=hidden_window
[ -x "$binary" ] || { echo "$bench: $binary not built yet; skipped" >&2; exit 0; }
command -v xdotool >/dev/null || { echo "$bench: xdotool is not installed; skipped" >&2; exit 0; }
# shellcheck source=bench/pipewire_session.sh
source "$(dirname "$0")/pipewire_session.sh"
mjpeg_camera bench-hidden

SNAPORA_CAMERA_STATS=1 XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
  "$binary" --scale 2 --camera pipewire:bench-hidden --album "$work/album" \
  --preferences "$work/preferences.json" --outbox "$work/outbox" >/dev/null 2>"$work/app.log" &
app=$!
trap 'kill "$app" 2>/dev/null; wait "$app" 2>/dev/null; cleanup' EXIT
window=""
for _ in $(seq 100); do
  window=$(xdotool search --pid "$app" 2>/dev/null | head -1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "$bench: no window came:" >&2; cat "$work/app.log" >&2; exit 1; }
sleep 2
kill -0 "$app" 2>/dev/null || { echo "$bench: snapora exited early:" >&2; cat "$work/app.log" >&2; exit 1; }

ticks() { awk '{ print $14 + $15 }' "/proc/$app/stat"; }
monotonic() { python3 -c 'import time; print("%.6f" % time.monotonic())'; }
hz=$(getconf CLK_TCK)

xdotool windowunmap "$window"
sleep 1
before=$(ticks)
start=$(date +%s.%N)
sleep "$seconds"
after=$(ticks)
end=$(date +%s.%N)
awk -v a="$after" -v b="$before" -v hz="$hz" -v s="$start" -v e="$end" \
  'BEGIN { printf "hidden_window: hidden window CPU %.2f%% of one core over %.1f s (target < 0.5%%)\n", 100 * (a - b) / hz / (e - s), e - s }'

backs=()
for round in 1 2 3; do
  [ "$round" = 1 ] || { xdotool windowunmap "$window"; sleep 1; }
  seen=$(grep -c "live picture back" "$work/app.log" || true)
  shown=$(monotonic)
  xdotool windowmap "$window"
  for _ in $(seq 200); do
    [ "$(grep -c "live picture back" "$work/app.log" || true)" -gt "$seen" ] && break
    sleep 0.01
  done
  at=$(grep "live picture back" "$work/app.log" | tail -1 | awk '{ print $6 }')
  [ "$(grep -c "live picture back" "$work/app.log" || true)" -gt "$seen" ] ||
    { echo "$bench: no picture came back within 2 s:" >&2; cat "$work/app.log" >&2; exit 1; }
  backs+=("$(awk -v a="$at" -v s="$shown" 'BEGIN { printf "%.0f", (a - s) * 1000 }')")
  sleep 1
done
echo "hidden_window: picture back ${backs[*]} ms after the window was mapped again (target < 500 ms)"
kill -TERM "$app"
wait "$app" || true
grep -h -E "paused|resumed" "$work/app.log" | tail -2 | sed 's/^snapora: /hidden_window: /' >&2 || true
