#!/usr/bin/env bash
# `make run` builds what it runs: the commands that build the targets it names, in a freshly
# configured tree, make the app and its images and nothing of the tests or benchmarks.
set -euo pipefail
source=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake -S "$source" -B "$tmp/build" -G Ninja >"$tmp/configure.log" 2>&1 \
  || { cat "$tmp/configure.log" >&2; fail "configure"; }
# The whole plan first: grep leaving the pipe early would end make with SIGPIPE, which
# pipefail takes for a failure now and then.
plan=$(make -s -n -C "$source" run BUILD="$tmp/build")
build_line=$(grep -m1 'cmake --build' <<<"$plan") || fail "make run builds nothing"
grep -q -- '--target' <<<"$build_line" || fail "make run builds everything: $build_line"
targets=$(sed 's/.*--target//' <<<"$build_line")
# shellcheck disable=SC2086
commands=$(ninja -C "$tmp/build" -t commands $targets)
grep -Eq -- '-o snapora( |$)' <<<"$commands" || fail "make run does not link snapora"
grep -q 'make-resources' <<<"$commands" || fail "make run does not draw the images"
if grep -E -- ' -o (tests|bench)/' <<<"$commands" | head -3 | grep .; then
  fail "make run builds tests or benchmarks"
fi
everything=$(ninja -C "$tmp/build" -t commands all | wc -l)
echo "make run: $(wc -l <<<"$commands") of $everything build steps"
