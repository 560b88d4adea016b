# Sourced by the bench scripts that need a camera: a private PipeWire (session bus, pipewire,
# wireplumber) and a private Xvfb, each in a process group of its own, all ended by the EXIT
# trap it sets; camera nodes made by GStreamer. Needs $work (a private folder) and $bench (the
# script's name, for its messages). A tool or daemon that is missing skips the benchmark.
groups=()
cleanup() {
  for pid in "${groups[@]}"; do kill -CONT -- "-$pid" 2>/dev/null || true; kill -- "-$pid" 2>/dev/null || true; done
  sleep 0.2
  for pid in "${groups[@]}"; do kill -KILL -- "-$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# launch LOG COMMAND...: in a process group of its own, ended by the cleanup.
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

for tool in Xvfb pipewire wireplumber dbus-daemon gst-launch-1.0 pw-cli; do
  command -v "$tool" >/dev/null || { echo "$bench: no $tool; skipped" >&2; exit 0; }
done
export XDG_RUNTIME_DIR="$work" PIPEWIRE_RUNTIME_DIR="$work"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus"
launch dbus dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS"
wait_for '[ -S "$work/bus" ]' || { echo "$bench: no session bus; skipped" >&2; exit 0; }
launch pipewire pipewire
wait_for '[ -S "$work/pipewire-0" ]' || { echo "$bench: pipewire did not start; skipped" >&2; exit 0; }
launch wireplumber wireplumber
wait_for 'pw-cli ls Client 2>/dev/null | grep -q WirePlumber' ||
  { echo "$bench: wireplumber did not start; skipped" >&2; exit 0; }

# mjpeg_camera NAME: a 1920 x 1080 MJPEG camera at 30 frames a second (SMPTE bars), listed.
mjpeg_camera() {
  launch "camera-$1" gst-launch-1.0 -q videotestsrc is-live=true pattern=smpte \
    ! video/x-raw,width=1920,height=1080,framerate=30/1 ! jpegenc ! pipewiresink mode=provide \
    "stream-properties=\"props,media.class=Video/Source,node.name=$1,node.description=\\\"Bench Camera\\\"\""
  wait_for "pw-cli ls Node 2>/dev/null | grep -q '$1'" ||
    { echo "$bench: the camera node $1 did not come up" >&2; exit 1; }
}

# In a group of its own too, or the cleanup misses it and every run leaves an X server behind.
setsid Xvfb -displayfd 3 -screen 0 1024x1280x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
groups+=($!)
wait_for '[ -s "$work/display" ]' || { echo "$bench: Xvfb did not start; skipped" >&2; exit 0; }
export DISPLAY=":$(tr -d '\n' <"$work/display")"
unset WAYLAND_DISPLAY
