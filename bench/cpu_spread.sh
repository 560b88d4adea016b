#!/usr/bin/env bash
# How much of snapora-image's extra CPU time on several cores is the machine's own: a 24 MP
# supersize run four times at once on one core each (nothing shared, no handover, no wakeups)
# against the same four runs in turn, and one run with its threads on those four cores and on
# all of them. Rounds interleave the four; medians of the per-round ratios.
#   bench/cpu_spread.sh [BUILD] [ROUNDS]
# Needs vips (to make the input) and perf. Prints the load average first and last.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
rounds=${2:-${ROUNDS:-15}}
tool=$build/tools/snapora-image/snapora-image
cpus=(0 1 2 3)

[ -x "$tool" ] || { echo "cpu_spread: $tool is not built" >&2; exit 2; }
command -v vips >/dev/null || { echo "cpu_spread: needs vips (libvips-tools)" >&2; exit 2; }
perf stat -e task-clock -o /dev/null true >/dev/null 2>&1 || { echo "cpu_spread: needs perf" >&2; exit 2; }

work=$(mktemp -d -p "$( [ -d /dev/shm ] && [ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")")
trap 'rm -rf "$work"' EXIT
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
vips resize "$root/tests/fixtures/photo-2048x1536.jpg" "$work/in.jpg[Q=92]" \
  "$(awk 'BEGIN { printf "%.6f", sqrt(24e6 / (2048 * 1536)) }')" --kernel lanczos3

# run CPUS NAME: one supersize pinned to CPUS, its perf figures in stat.NAME; ms NAME: its CPU ms.
run() {
  LC_ALL=C perf stat -x, -e task-clock -o "$work/stat.$2" taskset -c "$1" "$tool" supersize \
    -o "$work/out.$2.jpg" "$work/in.jpg" >/dev/null 2>&1
}
ms() { awk -F, '/task-clock/ { printf "%.1f", $1 }' "$work/stat.$1"; }

: >"$work/rounds"
for ((r = 0; r < rounds; r++)); do
  alone=0 together=0
  for c in "${cpus[@]}"; do run "$c" "a$c"; alone=$(awk -v a="$alone" -v b="$(ms "a$c")" 'BEGIN { print a + b }'); done
  for c in "${cpus[@]}"; do run "$c" "t$c" & done
  wait
  for c in "${cpus[@]}"; do together=$(awk -v a="$together" -v b="$(ms "t$c")" 'BEGIN { print a + b }'); done
  run "$(IFS=,; echo "${cpus[*]}")" threads
  run "0-$(( $(nproc) - 1 ))" all
  echo "$alone $together $(ms threads) $(ms all)" >>"$work/rounds"
done

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
n=${#cpus[@]}
printf '  one-thread run, alone on its core:            %6.1f ms CPU (median)\n' \
  "$(awk -v n="$n" '{ print $1 / n }' "$work/rounds" | median)"
printf '  the same with three more at once on the others: x %.2f\n' \
  "$(awk '{ print $2 / $1 }' "$work/rounds" | median)"
printf '  one run with its threads on those %d cores:     x %.2f\n' "$n" \
  "$(awk -v n="$n" '{ print $3 * n / $1 }' "$work/rounds" | median)"
printf '  one run with its threads on all %2d cores:      x %.2f\n' "$(nproc)" \
  "$(awk -v n="$n" '{ print $4 * n / $1 }' "$work/rounds" | median)"
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
