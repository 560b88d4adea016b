#!/usr/bin/env bash
# A headless wait on the camera screen: snapora with the synthetic camera runs `wait SECONDS`
# (3600, the longest a script may wait) and quits; the same script without the wait is the
# baseline, and the difference is what the hour of the manual clock costs. Target: well under
# a second (it was 66 s, 20 ms for each simulated second).
#   bench/headless_wait_bench.sh BUILD [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-7}
snapora="$build/snapora"
[ -x "$snapora" ] || { echo "headless_wait: no $snapora" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'dump %s/end.json\nquit\n' "$work" >"$work/baseline.txt"
printf 'wait 3600\ndump %s/end.json\nquit\n' "$work" >"$work/hour.txt"

# Prints the median run time of a script in microseconds.
median_of() {
  local script=$1 times=() i start end
  for ((i = 0; i < runs; i++)); do
    rm -rf "$work/album" "$work/end.json" "$work/preferences.json"
    start=$(date +%s%N)
    XDG_CACHE_HOME="$work/cache" "$snapora" --headless --script "$script" --album "$work/album" \
      --preferences "$work/preferences.json" --outbox "$work/outbox" --camera synthetic
    end=$(date +%s%N)
    [ -s "$work/end.json" ] || { echo "headless_wait: no dump" >&2; exit 1; }
    times+=($(((end - start) / 1000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$((runs / 2 + 1))p"
}

base=$(median_of "$work/baseline.txt")
hour=$(median_of "$work/hour.txt")
awk -v b="$base" -v h="$hour" 'BEGIN {
  printf "headless_wait: wait 3600 costs %.1f ms (run %.1f ms, without the wait %.1f ms; target under 1000 ms)\n",
         (h - b) / 1000, h / 1000, b / 1000
  exit (h - b > 1000000)
}'
