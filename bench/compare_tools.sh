#!/usr/bin/env bash
# snapora-image against libvips on whole processes, JPEG q90 out, as ratios measured in one
# interleaved run (ours, then the peer, RUNS times; medians). Inputs are made here from the
# fixture photo, scaled by vips to 1, 3, 12 and 24 megapixels.
#   bench/compare_tools.sh [BUILD] [RUNS]
# Prints one line per figure with its target; exits 1 when a target is missed. The machine's
# load average is printed first and last: other work on it moves the figures.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-${RUNS:-5}}
tool=$build/tools/snapora-image/snapora-image
fixture=$root/tests/fixtures/photo-2048x1536.jpg
cores=$(nproc)
one=${BENCH_CPU:-0}
four=${BENCH_FOUR:-0-3}

[ -x "$tool" ] || { echo "compare_tools: $tool is not built" >&2; exit 2; }
if ! command -v vips >/dev/null 2>&1; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "compare_tools: installing libvips-tools" >&2
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends libvips-tools >/dev/null
fi

# Outputs go to memory when there is a tmpfs: snapora-image's atomic writes flush to disk,
# which the peer does not do, and that is not the image work being compared.
work=$(mktemp -d -p "$( [ -d /dev/shm ] && [ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")")
trap 'rm -rf "$work"' EXIT

echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg) on $cores cores"
declare -A input
for mp in 1 3 12 24; do
  scale=$(awk -v mp="$mp" 'BEGIN { printf "%.6f", sqrt(mp * 1e6 / (2048 * 1536)) }')
  input[$mp]=$work/photo-${mp}mp.jpg
  vips resize "$fixture" "${input[$mp]}[Q=92]" "$scale" --kernel lanczos3
done

status=0
# measure NAME CPUS COMMAND...: appends "wall cpu maxrss_kb" of one run to $work/NAME.
measure() {
  local name=$1 cpus=$2
  shift 2
  local pin=()
  [ "$cpus" != all ] && pin=(taskset -c "$cpus")
  # Wall and CPU time of every thread from perf, which times the command alone: bash's clock
  # around it would add /usr/bin/time's, perf's and taskset's own start (13 ms here) to both
  # sides. Without perf: bash's clock and /usr/bin/time's 10 ms ticks. Peak memory from
  # /usr/bin/time.
  local start end cpu wall
  if [ "$have_perf" = yes ]; then
    LC_ALL=C /usr/bin/time -f "%M" -o "$work/rss" perf stat -e task-clock -o "$work/cpu" \
      "${pin[@]}" "$@" >/dev/null 2>&1 || { echo "compare_tools: failed: $*" >&2; exit 1; }
    cpu=$(awk '/task-clock/ { gsub(",", "", $1); printf "%.4f", $1 / 1000 }' "$work/cpu")
    wall=$(awk '/seconds time elapsed/ { print $1 }' "$work/cpu")
  else
    start=${EPOCHREALTIME/./}
    /usr/bin/time -f "%M %U %S" -o "$work/rss" "${pin[@]}" "$@" >/dev/null 2>&1 ||
      { echo "compare_tools: failed: $*" >&2; exit 1; }
    end=${EPOCHREALTIME/./}
    wall="$(( end - start ))e-6"
    cpu=$(awk '{ printf "%.3f", $2 + $3 }' "$work/rss")
  fi
  echo "$wall $cpu $(awk '{ print $1 }' "$work/rss")" >>"$work/$name"
}
have_perf=no
perf stat -x, -e task-clock -o /dev/null true >/dev/null 2>&1 && have_perf=yes
# median NAME FIELD (1 wall, 2 cpu, 3 maxrss)
median() {
  awk -v f="$2" '{ print $f }' "$work/$1" | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
# check LABEL VALUE OP TARGET: prints the figure and whether it meets its target.
check() {
  local verdict
  verdict=$(awk -v v="$2" -v t="$4" -v op="$3" 'BEGIN {
    ok = (op == ">=") ? v >= t : v <= t; print ok ? "ok" : "MISSED" }')
  printf '  %-58s %8.2f  (target %s %s)  %s\n' "$1" "$2" "$3" "$4" "$verdict"
  [ "$verdict" = ok ] || status=1
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }


# Interleaved: ours, then the peer, runs times over, for each size and placement.
for ((r = 0; r < runs; r++)); do
  for mp in 1 3 12 24; do
    in=${input[$mp]}
    measure "ours-all-$mp" all "$tool" supersize -o "$work/ours.jpg" "$in"
    measure "vips-all-$mp" all vips resize "$in" "$work/vips.jpg[Q=90]" 1.4142135623730951 --kernel lanczos3
    measure "ours-one-$mp" "$one" "$tool" supersize -o "$work/ours.jpg" "$in"
    measure "vips-one-$mp" "$one" env VIPS_CONCURRENCY=1 vips resize "$in" "$work/vips.jpg[Q=90]" 1.4142135623730951 --kernel lanczos3
  done
  for mp in 12 24; do measure "ours-four-$mp" "$four" "$tool" supersize -o "$work/ours.jpg" "${input[$mp]}"; done
  for placement in all one; do
    cpus=all concurrency=()
    [ $placement = one ] && cpus=$one concurrency=(VIPS_CONCURRENCY=1)
    measure "ours-unsuper-$placement" "$cpus" "$tool" unsupersize -o "$work/ours-u.jpg" "${input[3]}"
    measure "vips-unsuper-$placement" "$cpus" env "${concurrency[@]}" vips resize "${input[3]}" "$work/vips-u.jpg[Q=90]" 0.7071067811865476 --kernel lanczos3
    measure "ours-grey-$placement" "$cpus" "$tool" grey -o "$work/ours-g.jpg" "${input[3]}"
    measure "vips-grey-$placement" "$cpus" env "${concurrency[@]}" vips colourspace "${input[3]}" "$work/vips-g.jpg[Q=90]" b-w
  done
done

echo "supersize, whole process, JPEG q90 out (median of $runs; vips resize 1.4142135623730951 --kernel lanczos3)"
for mp in 1 3 12 24; do
  printf '  %2s MP: ours %6.3f s all cores, %6.3f s one core; vips %6.3f s, %6.3f s; peak %s / %s KB\n' "$mp" \
    "$(median ours-all-$mp 1)" "$(median ours-one-$mp 1)" "$(median vips-all-$mp 1)" \
    "$(median vips-one-$mp 1)" "$(median ours-all-$mp 3)" "$(median vips-all-$mp 3)"
done
check "vips / ours, all cores, 3 MP" "$(ratio "$(median vips-all-3 1)" "$(median ours-all-3 1)")" ">=" 5
check "vips / ours, all cores, 24 MP" "$(ratio "$(median vips-all-24 1)" "$(median ours-all-24 1)")" ">=" 3
for mp in 1 3 12 24; do
  check "vips / ours, one core ($one), $mp MP" \
    "$(ratio "$(median vips-one-$mp 1)" "$(median ours-one-$mp 1)")" ">=" 6
done
# On a shared machine a pinned core is shared too; CPU time shows the work alone.
for mp in 1 3 12 24; do
  check "vips / ours, one core, CPU time, $mp MP" \
    "$(ratio "$(median vips-one-$mp 2)" "$(median ours-one-$mp 2)")" ">=" 6
done
for mp in 1 3 12 24; do
  check "ours CPU time all cores / one core, $mp MP" \
    "$(ratio "$(median ours-all-$mp 2)" "$(median ours-one-$mp 2)")" "<=" 1.2
done
for mp in 12 24; do
  check "ours wall on 4 cores ($four) / one core, $mp MP" \
    "$(ratio "$(median ours-four-$mp 1)" "$(median ours-one-$mp 1)")" "<=" 0.5
done
check "ours peak memory / vips's, 24 MP, all cores" \
  "$(ratio "$(median ours-all-24 3)" "$(median vips-all-24 3)")" "<=" 1.5

echo "unsupersize and grey, 3 MP (vips resize 0.7071067811865476 --kernel lanczos3; vips colourspace b-w)"
for placement in one all; do
  check "vips / ours, unsupersize, $placement core(s)" \
    "$(ratio "$(median vips-unsuper-$placement 1)" "$(median ours-unsuper-$placement 1)")" ">=" \
    "$([ $placement = one ] && echo 4 || echo 3)"
  check "vips / ours, grey, $placement core(s)" \
    "$(ratio "$(median vips-grey-$placement 1)" "$(median ours-grey-$placement 1)")" ">=" \
    "$([ $placement = one ] && echo 4 || echo 3)"
done

for op in unsuper grey; do
  check "vips / ours, $op, one core, CPU time" \
    "$(ratio "$(median vips-$op-one 2)" "$(median ours-$op-one 2)")" ">=" 4
done

# The result is the same whatever the threads: all cores against one.
taskset -c "$one" "$tool" supersize -o "$work/single.jpg" "${input[12]}"
"$tool" supersize -o "$work/threaded.jpg" "${input[12]}"
vips subtract "$work/single.jpg" "$work/threaded.jpg" "$work/diff.v"
vips abs "$work/diff.v" "$work/absdiff.v"
check "largest difference, all cores vs one thread, 12 MP (levels)" "$(vips max "$work/absdiff.v")" "<=" 1

# Kernel time clearing fresh pages, as a share of a one-core 3 MP run.
if perf record -q -o "$work/perf.data" -F 20000 -- taskset -c "$one" "$tool" supersize \
     -o "$work/ours.jpg" "${input[3]}" >/dev/null 2>&1 &&
   share=$(perf report -i "$work/perf.data" --no-children --sort sym --stdio 2>/dev/null |
           awk '/\[k\] (clear_page|clear_huge_page|clear_subpage|folio_zero)/ { s += $1 } END { printf "%.2f", s + 0 }'); then
  check "kernel page clearing, % of a one-core 3 MP supersize (perf)" "$share" "<=" 10
else
  faults=$( /usr/bin/time -f "%R" taskset -c "$one" "$tool" supersize -o "$work/ours.jpg" "${input[3]}" 2>&1 >/dev/null | tail -1)
  echo "  page faults of a one-core 3 MP supersize (no perf here): $faults"
fi

# 100 photos through one process, one file at a time against 15 at once, on all cores.
mkdir -p "$work/many" "$work/out1" "$work/out15"
for i in $(seq -w 1 100); do cp "${input[3]}" "$work/many/p$i.jpg"; done
jobs=$(( cores < 15 ? cores : 15 ))
start=${EPOCHREALTIME/./}
"$tool" supersize -j 1 -o "$work/out1" "$work/many"/*.jpg
middle=${EPOCHREALTIME/./}
"$tool" supersize -j "$jobs" -o "$work/out15" "$work/many"/*.jpg
end=${EPOCHREALTIME/./}
printf '  100 photos of 3 MP: -j 1 %.2f s, -j %s %.2f s\n' "$(( middle - start ))e-6" "$jobs" "$(( end - middle ))e-6"
check "throughput -j $jobs / -j 1, 100 photos of 3 MP, $cores cores" \
  "$(ratio "$(( middle - start ))" "$(( end - middle ))")" ">=" 8

echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
exit $status
