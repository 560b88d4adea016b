#!/usr/bin/env bash
# From the launch of snapora to its first live picture drawn, in the window, with a PipeWire
# camera: a private PipeWire and Xvfb, a fresh 1920 x 1080 MJPEG camera node at 30 frames a
# second for each run (GStreamer's bars through jpegenc), snapora started with --camera on it.
# The launch moment is taken on CLOCK_MONOTONIC just before the exec (python3), the picture's
# from the app's own stats (SNAPORA_CAMERA_STATS: the moment its first live picture was drawn).
# Reports each run and their median (target: 400 ms).
#
#   bench/pipewire_launch.sh [BUILD_DIR] [RUNS]
set -euo pipefail

build=${1:-build}
runs=${2:-7}
binary="$build/snapora"
bench=pipewire_launch
[ -x "$binary" ] || { echo "$bench: $binary not built yet; skipped" >&2; exit 0; }
command -v python3 >/dev/null || { echo "$bench: no python3; skipped" >&2; exit 0; }
# shellcheck source=bench/pipewire_session.sh
source "$(dirname "$0")/pipewire_session.sh"

times=()
for run in $(seq "$runs"); do
  mjpeg_camera "launch-$run"
  rm -rf "$work/config" "$work/album" "$work/preferences.json"
  # The launch moment, then snapora in the launcher's place: its stats say when its first live
  # picture was drawn, on the same clock.
  python3 - "$work/launch-$run.at" "$binary" --scale 2 --camera "pipewire:launch-$run" \
    --album "$work/album" --preferences "$work/preferences.json" --outbox "$work/outbox" \
    <<'PY' >/dev/null 2>"$work/app-$run.log" &
import os, sys, time
with open(sys.argv[1], "w") as out:
    out.write("%.6f\n" % time.clock_gettime(time.CLOCK_MONOTONIC))
os.environ["SNAPORA_CAMERA_STATS"] = "1"
os.environ["XDG_CONFIG_HOME"] = os.environ["XDG_DATA_HOME"] = os.path.dirname(sys.argv[1])
os.execv(sys.argv[2], sys.argv[2:])
PY
  app=$!
  wait_for "grep -q 'first live picture' '$work/app-$run.log' 2>/dev/null || ! kill -0 $app 2>/dev/null" || true
  sleep 1
  kill -TERM "$app" 2>/dev/null || true
  wait "$app" || true
  drawn=$(sed -n 's/.*first live picture drawn at \([0-9.]*\) s.*/\1/p' "$work/app-$run.log")
  [ -n "$drawn" ] || { echo "$bench: run $run drew no live picture:" >&2; cat "$work/app-$run.log" >&2; exit 1; }
  ms=$(awk -v a="$(cat "$work/launch-$run.at")" -v d="$drawn" 'BEGIN { printf "%.0f", (d - a) * 1000 }')
  times+=("$ms")
  echo "$bench: run $run: ${ms} ms from the launch to the first live picture drawn"
done
median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
echo "$bench: median ${median} ms over $runs runs (1920 x 1080 MJPEG PipeWire camera, window at scale 2)"
