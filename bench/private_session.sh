# Sourced by benchmarks: a private PipeWire (session bus, pipewire, wireplumber) and a private
# Xvfb, each in a process group of its own, ended with everything else `launch` started when
# the script exits. Sets $work (a private folder), $DISPLAY and the PipeWire environment; the
# screen is 1024 x 1280 unless $session_screen says otherwise ("1920x1280").
#   source bench/private_session.sh NAME      (NAME prefixes the messages)

session_name=$1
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

# Each in a process group of its own, ended by the cleanup; $! is its pid.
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
skip() { echo "$session_name: $1; skipped" >&2; exit 0; }

for tool in Xvfb pipewire wireplumber dbus-daemon gst-launch-1.0 pw-cli; do
  command -v "$tool" >/dev/null || skip "no $tool"
done
export XDG_RUNTIME_DIR="$work" PIPEWIRE_RUNTIME_DIR="$work"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus"
launch dbus dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS"
wait_for '[ -S "$work/bus" ]' || skip "no session bus"
launch pipewire pipewire
wait_for '[ -S "$work/pipewire-0" ]' || skip "pipewire did not start"
launch wireplumber wireplumber
wait_for 'pw-cli ls Client 2>/dev/null | grep -q WirePlumber' || skip "wireplumber did not start"
setsid Xvfb -displayfd 3 -screen 0 "${session_screen:-1024x1280}x24" -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
groups+=($!)
wait_for '[ -s "$work/display" ]' || skip "Xvfb did not start"
export DISPLAY=":$(tr -d '\n' <"$work/display")"
unset WAYLAND_DISPLAY
