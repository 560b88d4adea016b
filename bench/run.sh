#!/usr/bin/env bash
# Every benchmark of a build, then the side-by-side comparison with the peer tools.
#   bench/run.sh BUILD
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
status=0
for bench in "$build"/bench/*_bench; do
  [ -x "$bench" ] || continue
  echo "== $(basename "$bench")"
  "$bench" || status=1
done
echo "== peer tools"
"$root/bench/compare_tools.sh" "$build" || status=1
echo "== CPU time of the same work spread over cores"
"$root/bench/cpu_spread.sh" "$build" || status=1
echo "== start-up and shutter"
"$root/bench/app_bench.sh" "$build" || status=1
echo "== live picture of a PipeWire camera"
"$root/bench/pipewire_camera.sh" "$build" || status=1
echo "== a hidden window with a PipeWire camera, and its picture back"
"$root/bench/hidden_window.sh" "$build" || status=1
echo "== from the launch to the first live picture of a PipeWire camera"
"$root/bench/pipewire_launch.sh" "$build" || status=1
echo "== a headless hour of waiting"
"$root/bench/headless_wait_bench.sh" "$build" || status=1
echo "== camera roll, whole process"
"$root/bench/roll_app_bench.sh" "$build" || status=1
echo "== app memory"
"$root/bench/memory_bench.sh" "$build" || status=1
echo "== screen reader's bridge"
"$root/bench/accessibility_bench.sh" "$build" || status=1
echo "== recording"
"$root/bench/recording_bench.sh" "$build" || status=1
echo "== the window with the panel beside the screen"
"$root/bench/panel_cpu.sh" "$build" || status=1
echo "== idle window"
"$root/bench/idle_cpu.sh" "$build" || status=1
exit $status
