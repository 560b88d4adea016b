# Sourced by the bench scripts. start_xvfb DIR starts a private Xvfb (its pid in $xvfb, for
# the caller's cleanup) that picks a free display and writes its number to DIR/display; sets
# DISPLAY to it. Fails when no display number came within 10 s.
start_xvfb() {
  local number="" _
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$1/display" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do
    number=$(tr -d '\n' <"$1/display")
    [ -n "$number" ] && break
    sleep 0.1
  done
  [ -n "$number" ] || return 1
  export DISPLAY=":$number"
}
