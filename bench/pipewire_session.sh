# shellcheck shell=bash
# Sourced by the bench scripts that need a camera: the private session of private_session.sh
# (PipeWire, WirePlumber and Xvfb of their own, ended when the script exits; $work is its
# folder) and camera nodes made by GStreamer. Needs $bench (the script's name, for its
# messages).
# shellcheck source=bench/private_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/private_session.sh" "${bench:?}"

# mjpeg_camera NAME: a 1920 x 1080 MJPEG camera at 30 frames a second (SMPTE bars), listed.
mjpeg_camera() {
  launch "camera-$1" gst-launch-1.0 -q videotestsrc is-live=true pattern=smpte \
    ! video/x-raw,width=1920,height=1080,framerate=30/1 ! jpegenc ! pipewiresink mode=provide \
    "stream-properties=\"props,media.class=Video/Source,node.name=$1,node.description=\\\"Bench Camera\\\"\""
  wait_for "pw-cli ls Node 2>/dev/null | grep -q '$1'" ||
    { echo "$bench: the camera node $1 did not come up" >&2; exit 1; }
}
