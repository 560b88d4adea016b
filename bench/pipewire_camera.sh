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
[ -x "$binary" ] || { echo "pipewire_camera: $binary not built yet; skipped" >&2; exit 0; }
for tool in Xvfb pipewire wireplumber dbus-daemon gst-launch-1.0 pw-cli; do
  command -v "$tool" >/dev/null || { echo "pipewire_camera: no $tool; skipped" >&2; exit 0; }
done

work=$(mktemp -d)
chmod 700 "$work"
groups=()
cleanup() {
  for pid in "${groups[@]}"; do kill -CONT -- "-$pid" 2>/dev/null || true; kill -- "-$pid" 2>/dev/null || true; done
  sleep 0.2
  for pid in "${groups[@]}"; do kill -KILL -- "-$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Each in a process group of its own, ended by the cleanup.
launch() {
  local log=$1
  shift
  setsid "$@" >"$work/$log.log" 2>&1 &
  groups+=($!)
}
wait_for() {
  for _ in $(seq 200); do
    if eval "$1"; then return 0; fi
    sleep 0.05
  done
  return 1
}

export XDG_RUNTIME_DIR="$work" PIPEWIRE_RUNTIME_DIR="$work"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus"
launch dbus dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS"
wait_for '[ -S "$work/bus" ]' || { echo "pipewire_camera: no session bus; skipped" >&2; exit 0; }
launch pipewire pipewire
wait_for '[ -S "$work/pipewire-0" ]' || { echo "pipewire_camera: pipewire did not start; skipped" >&2; exit 0; }
launch wireplumber wireplumber
wait_for 'pw-cli ls Client 2>/dev/null | grep -q WirePlumber' ||
  { echo "pipewire_camera: wireplumber did not start; skipped" >&2; exit 0; }
launch camera gst-launch-1.0 -q videotestsrc is-live=true pattern=smpte \
  ! video/x-raw,width=1920,height=1080,framerate=30/1 ! jpegenc ! pipewiresink mode=provide \
  'stream-properties="props,media.class=Video/Source,node.name=bench-mjpeg,node.description=\"Bench Camera\""'
wait_for 'pw-cli ls Node 2>/dev/null | grep -q "bench-mjpeg"' ||
  { echo "pipewire_camera: the camera node did not come up" >&2; exit 1; }

# In a group of its own too, or the cleanup misses it and every run leaves an X server behind.
setsid Xvfb -displayfd 3 -screen 0 1024x1280x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
groups+=($!)
wait_for '[ -s "$work/display" ]' || { echo "pipewire_camera: Xvfb did not start; skipped" >&2; exit 0; }
export DISPLAY=":$(tr -d '\n' <"$work/display")"
unset WAYLAND_DISPLAY

SNAPORA_CAMERA_STATS=1 XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
  "$binary" --scale 2 --camera pipewire:bench-mjpeg --album "$work/album" \
  --preferences "$work/preferences.json" --outbox "$work/outbox" >/dev/null 2>"$work/app.log" &
app=$!
sleep 2
kill -0 "$app" 2>/dev/null || { echo "pipewire_camera: snapora exited early:" >&2; cat "$work/app.log" >&2; exit 1; }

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
