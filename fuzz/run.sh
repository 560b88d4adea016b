#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in BUILD_DIR and runs each for SECONDS, JOBS at a
# time, from the seeds in fuzz/corpus/<target>/ (never written to: new inputs go to
# BUILD_DIR/corpus/<target>/). Any crash, leak, sanitizer report or hang fails the run and
# leaves the input as BUILD_DIR/crashes/<target>-*; replay one with
# `BUILD_DIR/fuzz/fuzz_<target> FILE`.
#
#   fuzz/run.sh [BUILD_DIR] [SECONDS] [JOBS]      (make fuzz: build-fuzz, $FUZZ_SECONDS, 2)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
seconds=${2:-60}
jobs=${3:-2}
targets=(jpeg stream png preferences layout script)

cc=${FUZZ_CC:-clang-14}
cxx=${FUZZ_CXX:-clang++-14}
command -v "$cxx" >/dev/null || { echo "fuzz: $cxx not found (apt-get install clang-14 libclang-rt-14-dev)" >&2; exit 2; }

# -O1 with line tables: quick to build, readable reports.
CC=$cc CXX=$cxx cmake -S . -B "$build" -G Ninja -DSNAPORA_FUZZ=ON -DSNAPORA_TESTS=OFF \
    -DSNAPORA_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/#/fuzz_}"

mkdir -p "$build/crashes" "$build/logs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

run_one() {
    local target=$1
    mkdir -p "$build/corpus/$target"
    # An input that takes over 10 s, or 2 GB, counts as a failure like a crash.
    if "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=65536 -print_final_stats=1 -artifact_prefix="$build/crashes/$target-" \
        "$build/corpus/$target" "fuzz/corpus/$target" >"$build/logs/$target.log" 2>&1; then
        echo "fuzz: $target: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' \
            "$build/logs/$target.log" | grep -o '[0-9]*$') runs, no fault"
    else
        echo "fuzz: $target FAILED; see $build/logs/$target.log" >&2
        grep -m5 -E 'ERROR:|runtime error|SUMMARY|Test unit written' "$build/logs/$target.log" >&2 || true
        return 1
    fi
}
export -f run_one
export build seconds

status=0
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}' || status=1
exit $status
