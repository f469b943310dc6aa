#!/usr/bin/env bash
# Starts a program of the Windows build under Wine for CTest (the cross
# build's emulator): wine-run.sh WINE PROGRAM [ARGS...].
# Now and then Wine ends a process before the program's own code runs: an
# exit code at once and no output at all. A test program (run with
# GoogleTest's options) prints its banner, or its test list, before any test
# runs, so such an end with no output is a start that did not happen, never
# a test's result: that start is made again, up to three times, and said on
# stderr. Whatever printed anything keeps its exit code and output, and other
# programs run as they are.
set -u
wine="$1"
shift
gtest=0
for arg in "$@"; do
  case "$arg" in --gtest_*) gtest=1 ;; esac
done
[ "$gtest" -eq 1 ] || exec "$wine" "$@"

out="$(mktemp)"
trap 'rm -f "$out"' EXIT
for attempt in 1 2 3; do
  "$wine" "$@" >"$out" 2>&1
  rc=$?
  if [ "$rc" -eq 0 ] || [ -s "$out" ] || [ "$attempt" -eq 3 ]; then
    cat "$out"
    exit "$rc"
  fi
  echo "wine-run: $(basename "$1") ended with $rc before printing anything; starting it again" >&2
done
