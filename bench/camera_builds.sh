#!/usr/bin/env bash
# Two builds side by side with a real camera, their runs interleaved (old, new, old, new, ...)
# so that the machine's load falls on both alike: the window's CPU with the 1920 x 1080 MJPEG
# PipeWire camera (bench/pipewire_camera.sh) and the shutter to the album's completion with
# that camera (pipewire_shutter_bench's median shot). Reports each build's median and the
# new one's over the old one's.
#
#   bench/camera_builds.sh OLD_BUILD NEW_BUILD [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
old=${1:?the old build folder}
new=${2:?the new build folder}
runs=${3:-7}
for build in "$old" "$new"; do
  [ -x "$build/snapora" ] && [ -x "$build/bench/pipewire_shutter_bench" ] ||
    { echo "camera_builds: $build has no snapora or pipewire_shutter_bench" >&2; exit 1; }
done
command -v python3 >/dev/null || { echo "camera_builds: no python3" >&2; exit 1; }
results=$(mktemp)
trap 'rm -f "$results"' EXIT

for run in $(seq "$runs"); do
  for which in old new; do
    build=$old
    [ "$which" = new ] && build=$new
    cpu=$("$here/pipewire_camera.sh" "$build" 10 2>/dev/null |
      sed -n 's/.*window CPU \([0-9.]*\)%.*/\1/p')
    shot=$("$build/bench/pipewire_shutter_bench" --benchmark_format=json 2>/dev/null |
      python3 -c 'import json, sys; print(json.load(sys.stdin)["benchmarks"][0]["shotMedian_ms"])')
    echo "$which $cpu $shot" >>"$results"
    echo "camera_builds: run $run, $which: window CPU ${cpu}%, shutter to album ${shot} ms"
  done
done
python3 - "$results" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
def median(which, column):
    return statistics.median(float(r[column]) for r in rows if r[0] == which and r[column])
for name, column in (("window CPU (%)", 1), ("shutter to album (ms)", 2)):
    o, n = median("old", column), median("new", column)
    print("camera_builds: %s: old %.2f, new %.2f, new / old %.3f" % (name, o, n, n / o))
PY
