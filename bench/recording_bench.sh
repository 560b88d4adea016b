#!/usr/bin/env bash
# Recording, measured against GStreamer's own pipeline on the same camera node in the same run,
# in turn over a few rounds.
# A private PipeWire and Xvfb; camera nodes of GStreamer's SMPTE bars at 30 frames a second,
# 1920 x 1080 MJPEG and 1280 x 720 YUY2; no microphone. For each camera:
#   - snapora in the window records SECONDS; its CPU over the recording (the live picture
#     included) against that of `gst-launch-1.0 pipewiresrc ! [jpegdec !] videoconvert ! <the
#     encoder with snapora's own settings> ! webmmux ! filesink` on the same node for as long
#     (target: at most 1.1 x), and the frames snapora dropped (target: none);
#   - the time from the stop to a finished file (target: under 0.5 s), the file checked with
#     gst-discoverer-1.0.
# Then 1280 x 720 on two cores (taskset -c 0,1): frames dropped over SECONDS (target: none); and
# a LONG recording's resident memory, every 10 s (target: no growth beyond 10 MB after the
# first minute).
#
#   [RECORDING_BENCH_ROUNDS=1] bench/recording_bench.sh [BUILD_DIR] [SECONDS] [LONG_SECONDS]
set -euo pipefail

build=${1:-build}
seconds=${2:-60}
long=${3:-600}
binary="$build/snapora"
[ -x "$binary" ] || { echo "recording_bench: $binary not built yet; skipped" >&2; exit 0; }
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/private_session.sh
source "$root/bench/private_session.sh" recording_bench
hz=$(getconf CLK_TCK)
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
now() { date +%s.%N; }

camera() {  # NAME CAPS...
  local name=$1
  shift
  launch "camera-$name" gst-launch-1.0 -q videotestsrc is-live=true pattern=smpte ! "$@" \
    ! pipewiresink mode=provide \
    "stream-properties=\"props,media.class=Video/Source,node.name=$name,node.description=$name\""
  wait_for "pw-cli ls Node 2>/dev/null | grep -q \"$name\"" ||
    { echo "recording_bench: the camera node $name did not come up" >&2; exit 1; }
}
camera mjpeg1080 video/x-raw,width=1920,height=1080,framerate=30/1 ! jpegenc
camera yuy2720 video/x-raw,format=YUY2,width=1280,height=720,framerate=30/1

# Records SECONDS from a node in the window; sets app_cpu (% of a core over the recording),
# app_log, app_rss (the sampled resident memory, when asked). Arguments: NODE SECONDS [PREFIX...]
record() {
  local node=$1 length=$2
  shift 2
  local album="$work/album-$node-$RANDOM"
  printf 'wait 2\nkey R\nwait %s\nkey R\nwait 3\nquit\n' "$length" >"$work/script.txt"
  app_log="$work/app-$node-$RANDOM.log"
  XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
    "$@" "$binary" --scale 1 --camera "pipewire:$node" --microphone none --album "$album" \
    --preferences "$work/preferences.json" --outbox "$work/outbox" --script "$work/script.txt" \
    >/dev/null 2>"$app_log" &
  local app=$!
  wait_for "grep -q 'recording: started' '$app_log'" || { cat "$app_log" >&2; exit 1; }
  sleep 1
  local before start
  before=$(ticks "$app")
  start=$(now)
  app_rss=()
  # By the clock, not by counting sleeps: each turn of the loop takes a little more than 1 s.
  local until next
  until=$(awk -v s="$start" -v l="$length" 'BEGIN { printf "%.3f", s + l - 2 }')
  next=$(awk -v s="$start" 'BEGIN { printf "%.3f", s + 10 }')
  while awk -v n="$(now)" -v u="$until" 'BEGIN { exit !(n < u) }'; do
    sleep 1
    if ! kill -0 "$app" 2>/dev/null; then
      wait "$app" && status=0 || status=$?
      echo "recording_bench: snapora ended before its $length s recording did (status $status):" >&2
      tail -20 "$app_log" >&2
      exit 1
    fi
    if awk -v n="$(now)" -v x="$next" 'BEGIN { exit !(n >= x) }'; then
      app_rss+=("$(awk '/VmRSS/ { print $2 }' "/proc/$app/status")")
      next=$(awk -v x="$next" 'BEGIN { printf "%.3f", x + 10 }')
    fi
  done
  local after end
  after=$(ticks "$app")
  end=$(now)
  app_cpu=$(awk -v a="$after" -v b="$before" -v hz="$hz" -v s="$start" -v e="$end" \
    'BEGIN { printf "%.1f", 100 * (a - b) / hz / (e - s) }')
  wait "$app" || true
}

# The same encoding by gst-launch on the same node for SECONDS; sets peer_cpu.
peer() {
  local node=$1 length=$2 decode=$3 encoder=$4
  # shellcheck disable=SC2086
  setsid gst-launch-1.0 -q pipewiresrc target-object="$node" ! $decode videoconvert \
    ! $encoder ! webmmux ! filesink location="$work/peer.webm" >"$work/peer.log" 2>&1 &
  local pid=$!
  groups+=($pid)
  sleep 3
  local before start
  before=$(ticks "$pid")
  start=$(now)
  sleep $((length - 2))
  local after end
  after=$(ticks "$pid")
  end=$(now)
  kill -INT -- "-$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  peer_cpu=$(awk -v a="$after" -v b="$before" -v hz="$hz" -v s="$start" -v e="$end" \
    'BEGIN { printf "%.1f", 100 * (a - b) / hz / (e - s) }')
}

report_file() {  # LABEL
  local saved stopping at path
  saved=$(grep -h 'recording: saved' "$app_log" | tail -1)
  stopping=$(grep -ho 'recording: stopping at [0-9.]*' "$app_log" | tail -1 | awk '{ print $4 }')
  at=$(echo "$saved" | awk '{ print $NF }')
  path=$(echo "$saved" | awk '{ print $4 }')
  echo "recording_bench: $1: $(echo "$saved" | sed 's/.*(\(.*\)).*/\1/')"
  awk -v a="$at" -v b="$stopping" -v l="$1" \
    'BEGIN { printf "recording_bench: %s: stop to a finished file %.3f s\n", l, a - b }'
  if command -v gst-discoverer-1.0 >/dev/null; then
    gst-discoverer-1.0 "$path" 2>&1 | grep -E "Duration|video #|Width|Height" | tr -s ' ' |
      tr '\n' ' ' | sed "s/^/recording_bench: $1: file: /"
    echo
  fi
}

# Snapora and gst-launch in turn, ROUNDS times (RECORDING_BENCH_ROUNDS, 1 by default): on a
# shared machine the load moves between runs, and the median of the rounds' ratios says more
# than one pair. (Here, at a load of 25-30, the later rounds' gst-launch got few frames or none
# from the node: check its CPU before trusting a ratio.)
rounds=${RECORDING_BENCH_ROUNDS:-1}
for kind in mjpeg1080 yuy2720; do
  ratios=()
  for round in $(seq "$rounds"); do
    node=$kind
    record "$node" "$seconds"
    encoder=$(grep -ho 'as vp8enc .*' "$app_log" | head -1 | sed 's/^as //')
    [ -n "$encoder" ] || { echo "recording_bench: snapora said no encoder:" >&2; cat "$app_log" >&2; exit 1; }
    report_file "$kind"
    decode=""
    [ "$kind" = mjpeg1080 ] && decode="jpegdec !"
    peer "$node" "$seconds" "$decode" "$encoder"
    ratios+=("$(awk -v a="$app_cpu" -v p="$peer_cpu" 'BEGIN { printf "%.3f", a / p }')")
    awk -v a="$app_cpu" -v p="$peer_cpu" -v n="$kind" -v r="$round" -v e="$encoder" \
      'BEGIN { printf "recording_bench: %s round %d: snapora %.1f%% of a core, gst-launch %.1f%%: %.2f x (%s)\n", n, r, a, p, a / p, e }'
  done
  printf '%s\n' "${ratios[@]}" | sort -n | awk -v n="$kind" '
    { r[NR] = $1 }
    END { m = NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2
          printf "recording_bench: %s: snapora / gst-launch CPU, median of %d rounds: %.2f x (%.2f-%.2f)\n", n, NR, m, r[1], r[NR] }'
done

record yuy2720 "$seconds" taskset -c 0,1
report_file "yuy2720 on two cores"

record yuy2720 "$long"
report_file "yuy2720 for $long s"
printf '%s\n' "${app_rss[@]}" | awk -v l="$long" '
  NR == 6 { first = $1 }
  NR >= 6 { if ($1 > most) most = $1 }
  END { if (first) printf "recording_bench: %d s recording: resident memory %.1f MB at 1 min, at most %.1f MB after: %+.1f MB\n", l, first / 1024, most / 1024, (most - first) / 1024 }'
