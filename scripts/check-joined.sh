#!/usr/bin/env bash
# What an independent reader (ffprobe) makes of a joined recording, from the shell:
# it reads without errors, its video DTS only rise, it holds every video frame of its
# sources, and it lasts as long as they do together (within half a second).
# Usage: scripts/check-joined.sh JOINED SOURCE...
set -euo pipefail
joined=$1; shift

frames() {
  ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets \
    -of default=nw=1:nk=1 "$1" | head -n 1
}
duration() { ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$1"; }
fail() { echo "check-joined: $joined: $*" >&2; exit 1; }
count() {  # a whole number, or the check fails
  [[ $1 =~ ^[0-9]+$ ]] || fail "ffprobe gave no frame count for $2"
  echo "$1"
}

errors=$(ffprobe -v error -i "$joined" -show_entries format=duration -of csv=p=0 2>&1 >/dev/null)
[ -z "$errors" ] || fail "ffprobe reports: $errors"

want_frames=0
want_duration=0
for s in "$@"; do
  n=$(count "$(frames "$s")" "$s")
  want_frames=$((want_frames + n))
  want_duration=$(awk -v a="$want_duration" -v b="$(duration "$s")" 'BEGIN { print a + b }')
done
got_frames=$(count "$(frames "$joined")" "$joined")
[ "$got_frames" -eq "$want_frames" ] || fail "$got_frames video frames, its sources hold $want_frames"

got_duration=$(duration "$joined")
awk -v a="$got_duration" -v b="$want_duration" 'BEGIN { d = a - b; exit !(d < 0.5 && d > -0.5) }' ||
  fail "lasts ${got_duration} s, its sources ${want_duration} s together"

ffprobe -v error -select_streams v:0 -show_entries packet=dts -of csv=p=0 "$joined" |
  awk '$1 != "N/A" { if (seen && $1 <= last) { print "DTS " $1 " after " last; bad = 1; exit }
                     last = $1; seen = 1 } END { exit bad }' || fail "video DTS do not only rise"
