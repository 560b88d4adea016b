#!/usr/bin/env bash
# The main job: start Snapora. In a window where there is a display; without one the binary
# says so and runs headless with the bundled demo script, saving into a temporary album it
# names at the end. Extra arguments (make run ARGS="...") go to snapora.
set -euo pipefail
build=${1:-build}
shift || true
exec "$build/snapora" "$@"
