#!/usr/bin/env bash
# The app's resident memory with the synthetic 3 MP camera, read from /proc/PID/status (VmRSS
# every 50 ms, VmHWM for the peak) while a script drives it:
#   idle at start        the window on the camera screen, 4 s; the most of the last 2 s
#   idle after 10 photos the window after ten photos and 3 s of rest; the most of the last 0.8 s
#   during 30 photos     the window, a photo every 1.2 s: the peak
#   during 100 photos    headless (manual clock, as fast as the saves go): the peak, and
#                        /usr/bin/time's maximum resident size
# The window runs under a private Xvfb; without Xvfb those lines are skipped. Targets: idle
# under 150 MB, during a run of photos under 300 MB.
#   bench/memory_bench.sh BUILD
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
# shellcheck source=bench/xvfb.sh
. "$root/bench/xvfb.sh"
snapora="$build/snapora"
[ -x "$snapora" ] || { echo "memory_bench: no $snapora" >&2; exit 1; }
work=$(mktemp -d)
cleanup() {
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

shots() {  # shots COUNT INTERVAL REST
  for ((i = 0; i < $1; i++)); do printf 'tap @exposeButton\nwait %s\n' "$2"; done
  printf 'wait %s\nquit\n' "$3"
}

# measure NAME SCRIPT TAIL_SAMPLES [snapora options]: prints the peak and the most of the last
# TAIL_SAMPLES samples, in MB.
measure() {
  local name=$1 script=$2 tail=$3 pid hwm=0 rss h
  shift 3
  rm -rf "$work/album" "$work/preferences.json" "$work/cache"
  : >"$work/samples"
  XDG_CACHE_HOME="$work/cache" "$snapora" --script "$script" --album "$work/album" \
    --preferences "$work/preferences.json" --outbox "$work/outbox" --camera synthetic:3mp "$@" \
    2>>"$work/errors" &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    read -r rss h < <(awk '/VmRSS/{r=$2} /VmHWM/{h=$2} END{print r, h}' "/proc/$pid/status" 2>/dev/null || true) || true
    if [ -n "${rss:-}" ]; then
      echo "$rss" >>"$work/samples"
      hwm=$h
    fi
    sleep 0.05
  done
  wait "$pid" || { echo "memory_bench: $name: snapora failed" >&2; cat "$work/errors" >&2; exit 1; }
  local last
  last=$(tail -n "$tail" "$work/samples" | sort -n | tail -1)
  printf '%-22s peak %4d MB, at the end %4d MB (%d photos saved)\n' "$name" $((hwm / 1024)) \
    $((last / 1024)) "$(ls "$work/album" 2>/dev/null | wc -l)"
}

printf 'wait 4\nquit\n' >"$work/idle.txt"
shots 10 1.2 3 >"$work/ten.txt"
shots 30 1.2 1 >"$work/thirty.txt"
shots 100 1.5 1 >"$work/hundred.txt"

if command -v Xvfb >/dev/null; then
  if start_xvfb "$work"; then
    measure "idle at start" "$work/idle.txt" 40
    measure "idle after 10 photos" "$work/ten.txt" 15
    measure "during 30 photos" "$work/thirty.txt" 10
  else
    echo "memory_bench: Xvfb did not start; window lines skipped" >&2
  fi
else
  echo "memory_bench: no Xvfb; window lines skipped" >&2
fi
unset DISPLAY
measure "during 100 photos, headless" "$work/hundred.txt" 5 --headless
/usr/bin/time -o "$work/time" -f "during 100 photos, headless: maximum resident size %M KB (/usr/bin/time)" \
  "$snapora" --headless --script "$work/hundred.txt" --album "$work/album2" \
  --preferences "$work/preferences.json" --outbox "$work/outbox" --camera synthetic:3mp 2>>"$work/errors"
cat "$work/time"
