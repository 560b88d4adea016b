#!/usr/bin/env bash
# The camera roll in the whole process: snapora headless with the synthetic 3 MP camera over the
# 10,000-photo album of roll_bench (build/bench-data/roll/album-10000, made by it when
# missing), a fresh thumbnail cache each run (cold). The script opens the roll, waits (the
# headless wait finishes the thumbnails of the screen and the screen ahead) and dumps the
# screen; the same script without the roll is the baseline, and the difference is what opening
# the roll costs up to its first dump. Target: well under a second (it was 3.8 s for 500 photos).
#   bench/roll_app_bench.sh BUILD [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-9}
snapora="$build/snapora"
album="$build/bench-data/roll/album-10000"
[ -x "$snapora" ] || { echo "roll_app_bench: no $snapora" >&2; exit 1; }
if [ "$(ls "$album" 2>/dev/null | wc -l)" -lt 10000 ]; then
  "$build/bench/roll_bench" --benchmark_filter=AlbumListing >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'dump %s/first.json\nquit\n' "$work" >"$work/baseline.txt"
printf 'tap @rollButton\nwait 0.5\ndump %s/first.json\nquit\n' "$work" >"$work/roll.txt"

# Prints the median run time of a script in microseconds.
median_of() {
  local script=$1 times=() i start end
  for ((i = 0; i < runs; i++)); do
    rm -rf "$work/cache" "$work/first.json" "$work/preferences.json"
    start=$(date +%s%N)
    XDG_CACHE_HOME="$work/cache" "$snapora" --headless --script "$script" --album "$album" \
      --preferences "$work/preferences.json" --outbox "$work/outbox" --camera synthetic:3mp
    end=$(date +%s%N)
    [ -s "$work/first.json" ] || { echo "roll_app_bench: no dump" >&2; exit 1; }
    times+=($(((end - start) / 1000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$((runs / 2 + 1))p"
}

base=$(median_of "$work/baseline.txt")
with=$(median_of "$work/roll.txt")
cells=$(grep -c '"name": "photo:' "$work/first.json" || true)
thumbs=$(find "$work/cache/thumbnails" -name '*.png' | wc -l)
printf 'roll of 10,000 photos to its first headless dump, cold (whole process, median of %d): %d.%03d ms (start and dump alone %d.%03d ms, with the roll %d.%03d ms); %d cells, %d thumbnails made\n' \
  "$runs" $(((with - base) / 1000)) $(((with - base) % 1000)) $((base / 1000)) $((base % 1000)) \
  $((with / 1000)) $((with % 1000)) "$cells" "$thumbs"
