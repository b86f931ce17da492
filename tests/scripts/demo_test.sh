#!/usr/bin/env bash
# The demo as a newcomer sees it on the console (standard output and error together): its first
# line starts a line of its own, after whatever the library printed, and says how many threads
# and which solver run the universe; the boxes come to rest (exit 0).
#   demo_test.sh PATH_TO_zy_demo
set -u
out="$("$1" 2>&1)"
code=$?
status=0
fail() { echo "FAIL: $1"; status=1; }
[ "$code" -eq 0 ] || fail "the demo exited $code"
first="$(printf '%s\n' "$out" | grep -m1 'libZyCore demo:')"
[ -n "$first" ] || fail "no line names the demo"
case "$first" in
  "libZyCore demo: "*) ;;
  *) fail "the demo's first line runs on from another message: '$first'" ;;
esac
printf '%s\n' "$first" | grep -Eq ' [0-9]+ threads?, solver std_constraint_solver,' ||
  fail "the first line does not give the threads and the solver: '$first'"
[ "$status" -eq 0 ] || printf '%s\n' "$out" | head -5
exit "$status"
