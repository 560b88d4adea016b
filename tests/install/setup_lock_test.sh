#!/usr/bin/env bash
# scripts/setup.sh waits for another program's hold on the package manager's lock, up to its
# limit, and says so; past the limit it stops, naming the holder, without running apt-get.
# apt-get, dpkg-query and sudo are stand-ins that record what they are asked; the lock is a
# file of the test's, held by flock (lslocks lists it as it lists apt's).
set -euo pipefail
source=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
holder=""
trap '[ -n "$holder" ] && kill "$holder" 2>/dev/null; rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v lslocks >/dev/null && command -v flock >/dev/null || { echo "SKIP: no lslocks/flock"; exit 0; }

mkdir "$tmp/bin"
cat >"$tmp/bin/apt-get" <<'STUB'
#!/bin/sh
# Whether the test's holder still had the lock when apt-get was run.
if [ -n "$HOLDER" ] && kill -0 "$HOLDER" 2>/dev/null; then state=held; else state=free; fi
echo "$state $*" >>"$APT_LOG"
STUB
printf '#!/bin/sh\nexit 1\n' >"$tmp/bin/dpkg-query"
printf '#!/bin/sh\nexec "$@"\n' >"$tmp/bin/sudo"
chmod +x "$tmp/bin"/*
touch "$tmp/lock"

# Holds the lock for $1 seconds in the background; sets holder once lslocks shows it.
hold() {
  # --no-fork: the holder is the sleep itself, ended by the trap with nothing left behind.
  flock --no-fork "$tmp/lock" sleep "$1" >/dev/null 2>&1 &
  holder=$!
  for _ in $(seq 50); do
    lslocks --noheadings --raw --output PATH | grep -qx "$tmp/lock" && return
    sleep 0.1
  done
  fail "the test's lock was never taken"
}
setup() {
  env PATH="$tmp/bin:$PATH" APT_LOG="$tmp/apt.log" HOLDER="$holder" \
    SNAPORA_SETUP_LOCKS="$tmp/lock" SNAPORA_SETUP_LOCK_WAIT="$1" "$source/scripts/setup.sh"
}

# Held for 1.5 s, waited for up to 20: apt-get runs once the lock is free.
hold 1.5
setup 20 2>"$tmp/err" || fail "setup failed: $(cat "$tmp/err")"
grep -q "waiting for [0-9]* (sleep) to finish with the package manager (up to 20 s)" "$tmp/err" \
  || fail "setup did not say it waits: $(cat "$tmp/err")"
[ "$(grep -c . "$tmp/apt.log")" -eq 2 ] || fail "apt-get not run twice: $(cat "$tmp/apt.log")"
grep -q "held" "$tmp/apt.log" && fail "apt-get ran while the lock was held: $(cat "$tmp/apt.log")"
grep -q "^free .*Lock::Timeout=20 update" "$tmp/apt.log" || fail "no update: $(cat "$tmp/apt.log")"
grep -q "^free .*install" "$tmp/apt.log" || fail "no install: $(cat "$tmp/apt.log")"
wait "$holder" || true

# Held longer than the limit: setup stops, naming the holder, and apt-get never runs.
rm -f "$tmp/apt.log"
hold 30
if setup 1 2>"$tmp/err"; then fail "setup went on past its limit"; fi
grep -q "gave up after 1 s: the package manager is still locked by [0-9]* (sleep)" "$tmp/err" \
  || fail "setup did not say why it stopped: $(cat "$tmp/err")"
[ ! -e "$tmp/apt.log" ] || fail "apt-get ran though the lock was held: $(cat "$tmp/apt.log")"
echo "setup waits for the lock and gives up at its limit"
