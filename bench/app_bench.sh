#!/usr/bin/env bash
# The whole process: from starting snapora to its first drawn frame written out, headless with
# the synthetic 3 MP camera, in a fresh folder each run. The script draws one frame and quits,
# so the time also holds the PNG encoding and the exit: an upper bound of start-to-first-frame.
# Target: under 300 ms.
#   bench/app_bench.sh BUILD [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-15}
snapora="$build/snapora"
[ -x "$snapora" ] || { echo "app_bench: no $snapora" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'screenshot %s/first.png\nquit\n' "$work" >"$work/script.txt"

times=()
for ((i = 0; i < runs; i++)); do
  rm -rf "$work/album" "$work/preferences.json" "$work/first.png"
  start=$(date +%s%N)
  "$snapora" --headless --script "$work/script.txt" --album "$work/album" \
    --preferences "$work/preferences.json" --outbox "$work/outbox" --camera synthetic:3mp
  end=$(date +%s%N)
  [ -s "$work/first.png" ] || { echo "app_bench: no frame was drawn" >&2; exit 1; }
  times+=($(((end - start) / 1000)))
done
sorted=($(printf '%s\n' "${times[@]}" | sort -n))
median=${sorted[$((runs / 2))]}
printf 'start to first frame (whole process), %d runs: median %d.%03d ms, best %d.%03d ms, worst %d.%03d ms\n' \
  "$runs" $((median / 1000)) $((median % 1000)) $((sorted[0] / 1000)) $((sorted[0] % 1000)) \
  $((sorted[runs - 1] / 1000)) $((sorted[runs - 1] % 1000))
