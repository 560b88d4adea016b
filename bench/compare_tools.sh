#!/usr/bin/env bash
# Times `snapora-image supersize` on the 2048 x 1536 JPEG side by side with libvips and
# ImageMagick doing the same enlargement (Lanczos-3, each side times the square root of two,
# quality 90 JPEG out), all on one core, and prints the median wall times and the ratios.
# Target: snapora-image at least 5x faster than vips.
#   bench/compare_tools.sh [BUILD] [RUNS]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-${RUNS:-9}}
cpu=${BENCH_CPU:-0}
input=$root/tests/fixtures/photo-2048x1536.jpg
tool=$build/tools/snapora-image/snapora-image

[ -x "$tool" ] || { echo "compare_tools: $tool is not built" >&2; exit 2; }
[ -f "$input" ] || { echo "compare_tools: $input is missing" >&2; exit 2; }

# The peers come from Debian.
need=()
command -v vips >/dev/null 2>&1 || need+=(libvips-tools)
[ -x /usr/bin/convert-im6.q16 ] || command -v magick >/dev/null 2>&1 || need+=(imagemagick)
if [ ${#need[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "compare_tools: installing ${need[*]}" >&2
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
# Debian's own ImageMagick binary, not whatever else answers to `convert` on the PATH.
if [ -x /usr/bin/convert-im6.q16 ]; then
  magick_convert=(/usr/bin/convert-im6.q16)
else
  magick_convert=(magick convert)
fi

# Outputs go to memory (tmpfs) when there is one: the disk flush of snapora-image's atomic
# writes, which the peers do not do, stays out of a comparison of the image work.
work=$(mktemp -d -p "$( [ -d /dev/shm ] && [ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")")
trap 'rm -rf "$work"' EXIT
export VIPS_CONCURRENCY=1 MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1

# Median wall time in milliseconds of RUNS runs of the command (after one warm-up run).
median_ms() {
  "$@" >/dev/null 2>&1 || { echo "compare_tools: failed: $*" >&2; exit 1; }
  local times=() start end
  for ((i = 0; i < runs; i++)); do
    # Bash's own clock, in microseconds: no process is started to read it.
    start=${EPOCHREALTIME/./}
    "$@" >/dev/null 2>&1
    end=${EPOCHREALTIME/./}
    times+=($((end - start)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END {
    m = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2; printf "%.1f\n", m / 1000 }'
}

one_core=(taskset -c "$cpu")
snapora=$(median_ms "${one_core[@]}" "$tool" supersize -o "$work/snapora.jpg" "$input")
vips_ms=$(median_ms "${one_core[@]}" vips resize "$input" "$work/vips.jpg[Q=90]" 1.4142135623730951 --kernel lanczos3)
magick=$(median_ms "${one_core[@]}" "${magick_convert[@]}" "$input" -filter Lanczos -resize '2896x2172!' -quality 90 "$work/magick.jpg")

printf 'supersize 2048 x 1536 JPEG -> 2896 x 2172 JPEG q90, one core (cpu %s), median of %s runs\n' "$cpu" "$runs"
printf '  %-28s %8.1f ms\n' "snapora-image supersize" "$snapora" "vips resize (lanczos3)" "$vips_ms" \
  "ImageMagick convert (Lanczos)" "$magick"
awk -v s="$snapora" -v v="$vips_ms" -v m="$magick" 'BEGIN {
  printf "  vips / snapora-image        %8.2fx\n", v / s
  printf "  ImageMagick / snapora-image %8.2fx\n", m / s
  if (v / s < 5) { print "  below the target of 5x faster than vips"; exit 1 }
  print "  target met: at least 5x faster than vips" }'
