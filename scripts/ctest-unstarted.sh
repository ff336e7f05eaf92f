#!/usr/bin/env bash
# After a failed CTest run: prints the numbers of the failed tests whose program printed
# nothing at all (comma-separated), the sign of a program that never reached main. Fails
# when no test failed that way or when any failed test printed something: that test failed
# on its own account and is not tried again.
# Usage: scripts/ctest-unstarted.sh BUILD/Testing/Temporary
set -euo pipefail
dir=$1
[ -s "$dir/LastTestsFailed.log" ] || exit 1
# The numbers of the tests whose output block in LastTest.log is empty.
silent=$(awk '
  /^[0-9]+\/[0-9]+ Test: / { split($1, n, "/"); number = n[1] }
  /^Output:$/ { getline; inside = 1; lines = 0; next }
  inside && /^<end of output>$/ { inside = 0; if (lines == 0) print number; next }
  inside { lines++ }
' "$dir/LastTest.log")
numbers=()
while IFS=: read -r number name; do
  if ! grep -qx "$number" <<<"$silent"; then
    echo "$name failed with output of its own: not tried again" >&2
    exit 1
  fi
  numbers+=("$number")
done <"$dir/LastTestsFailed.log"
(IFS=,; echo "${numbers[*]}")
