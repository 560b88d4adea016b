#!/usr/bin/env bash
# The main job. Until the application exists: supersize a sample photo with snapora-image.
set -euo pipefail
build=${1:-build}
out=${SNAPORA_OUT:-$build/out}
mkdir -p "$out"
"$build/tools/snapora-image/snapora-image" supersize -o "$out/sample-supersized.jpg" tests/fixtures/photo-2048x1536.jpg
echo "wrote $out/sample-supersized.jpg"
