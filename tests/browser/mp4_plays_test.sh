#!/usr/bin/env bash
# The H.264 MP4 that corvane-join --mp4 makes plays to its end in Debian's Chromium.
#   mp4_plays_test.sh CORVANE_JOIN CORVANE_MAKE_RECORDING
set -euo pipefail
join=$1
maker=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$here/../../tools/make_samples.sh" "$work/rec" --h264 --count 3 --seconds 2 --maker "$maker" >/dev/null
"$join" --quiet --mp4 -o "$work/joined.mp4" "$work"/rec/*.mp4
mp4="$work/joined (MP4).mp4"
pictures=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$mp4")
# Headless Chromium drops pictures when the machine is busy: a play that presents too few is
# tried again, at most three times; every try must still end at the file's duration.
for try in 1 2 3; do
  if node "$here/play_mp4.mjs" "$mp4" "$pictures" 25; then exit 0; fi
  echo "try $try did not pass" >&2
done
exit 1
