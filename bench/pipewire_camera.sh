#!/usr/bin/env bash
# The live picture of a real camera in the window: a private PipeWire with a 1920 x 1080 MJPEG
# camera node at 30 frames a second (GStreamer's SMPTE bars through jpegenc), the window under
# a private Xvfb at scale 2 showing it for 10 s. Reports the live pictures that reached the
# viewfinder a second (target: at least 29 of 30) and the window's CPU, capture and JPEG
# decoding included (target: at most 15% of one core).
#
#   bench/pipewire_camera.sh [BUILD_DIR] [SECONDS]
set -euo pipefail

build=${1:-build}
seconds=${2:-10}
binary="$build/snapora"
bench=pipewire_camera
[ -x "$binary" ] || { echo "$bench: $binary not built yet; skipped" >&2; exit 0; }
# shellcheck source=bench/pipewire_session.sh
source "$(dirname "$0")/pipewire_session.sh"
mjpeg_camera bench-mjpeg

SNAPORA_CAMERA_STATS=1 XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
  "$binary" --scale 2 --camera pipewire:bench-mjpeg --album "$work/album" \
  --preferences "$work/preferences.json" --outbox "$work/outbox" >/dev/null 2>"$work/app.log" &
app=$!
sleep 2
kill -0 "$app" 2>/dev/null || { echo "$bench: snapora exited early:" >&2; cat "$work/app.log" >&2; exit 1; }

ticks() { awk '{ print $14 + $15 }' "/proc/$app/stat"; }
hz=$(getconf CLK_TCK)
before=$(ticks)
start=$(date +%s.%N)
sleep "$seconds"
after=$(ticks)
end=$(date +%s.%N)
kill -TERM "$app"
wait "$app" || true
awk -v a="$after" -v b="$before" -v hz="$hz" -v s="$start" -v e="$end" \
  'BEGIN { printf "pipewire_camera: window CPU %.1f%% of one core over %.1f s (1920 x 1080 MJPEG at 30 fps, scale 2)\n", 100 * (a - b) / hz / (e - s), e - s }'
# Over the whole run, the start included.
grep -h "live pictures" "$work/app.log" | sed 's/^snapora: /pipewire_camera: /'
grep -h -v "live pictures" "$work/app.log" >&2 || true
