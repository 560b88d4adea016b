#!/usr/bin/env bash
# The window's CPU with the panel beside the screen, against the panel folded to its band: a
# private PipeWire with a 1920 x 1080 MJPEG camera node at 30 frames a second, the window under
# a private Xvfb at scale 2 with room for the panel. Seven interleaved runs of each: the panel
# folded, open on its first page (Shots), and open on Video (the microphone list and its level,
# asked again as the live picture runs), as the preferences keep them. Reports the medians and
# each open one against folded (target: within 10 %).
#
#   bench/panel_cpu.sh [BUILD_DIR] [SECONDS] [RUNS]
set -euo pipefail

build=${1:-build}
seconds=${2:-8}
runs=${3:-7}
binary="$build/snapora"
bench=panel_cpu
[ -x "$binary" ] || { echo "$bench: $binary not built yet; skipped" >&2; exit 0; }
session_screen=1920x1280
# shellcheck source=bench/pipewire_session.sh
source "$(dirname "$0")/pipewire_session.sh"
mjpeg_camera bench-mjpeg

# Each variant as the preferences keep it: no script runs, as none does when a person looks.
declare -A kept=(
  [folded]='{"WINDOW": {"panelFolded": true}}'
  [shots]='{"WINDOW": {"panelFolded": false, "panelPage": "shots"}}'
  [video]='{"WINDOW": {"panelFolded": false, "panelPage": "video"}}'
)

# One run: the window's CPU in percent of one core over $seconds, after 2 s to settle; the
# window's size goes to $work/VARIANT.size.
measure() {
  local variant=$1 app
  rm -rf "$work/config"
  printf '%s\n' "${kept[$variant]}" >"$work/preferences.json"
  XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
    "$binary" --scale 2 --camera pipewire:bench-mjpeg --album "$work/album" \
    --preferences "$work/preferences.json" --outbox "$work/outbox" >/dev/null 2>"$work/app.log" &
  app=$!
  sleep 2
  kill -0 "$app" 2>/dev/null || { echo "$bench: snapora exited early:" >&2; cat "$work/app.log" >&2; exit 1; }
  if command -v xdotool >/dev/null; then
    xdotool search --name '^Snapora$' getwindowgeometry 2>/dev/null | awk '/Geometry/ { print $2 }' | head -1 >"$work/$variant.size"
  fi
  local hz before after start end
  hz=$(getconf CLK_TCK)
  before=$(awk '{ print $14 + $15 }' "/proc/$app/stat")
  start=$(date +%s.%N)
  sleep "$seconds"
  after=$(awk '{ print $14 + $15 }' "/proc/$app/stat")
  end=$(date +%s.%N)
  kill -TERM "$app"
  wait "$app" || true
  awk -v a="$after" -v b="$before" -v hz="$hz" -v s="$start" -v e="$end" \
    'BEGIN { printf "%.2f\n", 100 * (a - b) / hz / (e - s) }'
}

declare -A cpu
for _ in $(seq "$runs"); do
  for variant in folded shots video; do
    cpu[$variant]+="$(measure "$variant") "
  done
done
median() { tr ' ' '\n' | sed '/^$/d' | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
folded=$(median <<<"${cpu[folded]}")
for variant in folded shots video; do
  m=$(median <<<"${cpu[$variant]}")
  awk -v v="$variant" -v m="$m" -v f="$folded" -v runs="${cpu[$variant]}" -v s="window $(cat "$work/$variant.size" 2>/dev/null || echo "?")" \
    'BEGIN { printf "panel_cpu: %-6s (%s) median %.1f%% of one core, %+.1f%% against folded; runs: %s\n", v, s, m, (f > 0 ? 100 * (m - f) / f : 0), runs }'
done
grep -h -v "live pictures" "$work/app.log" >&2 || true
