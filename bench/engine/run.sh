#!/usr/bin/env bash
# Joins generated recordings with corvane-join (the real merge worker and playback library) and,
# on the same inputs, with `cat` (this machine's copy limit; also with the output flushed to
# the disk, as the joiner flushes before it reports a complete run) and two ffmpeg concat copies: the
# program-stream muxer on the recordings as they are (-f vob) and the plainer one on the bare
# streams without our header (-f mpeg), the fairest peer. Contenders run interleaved, round by
# round, each into a fresh output made outside the timed part; every run reports wall time and
# CPU time (user + sys), since wall-time ratios swing with the machine's load.
#
# Sets: 20 x 50 MB after a small first recording (nearly all of it the frame path), and
# 4 x 250 MB after a real 250 MB first recording (the size recorders write). Then the peak
# memory of a 10 MB join against the 1 GB one.
#
#   bench/engine/run.sh     BUILD_DIR=build/bench  WORK_DIR=/tmp/corvane-join-bench  ROUNDS=5
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build/bench}
work=${WORK_DIR:-/tmp/corvane-join-bench}
rounds=${ROUNDS:-5}

cmake -S . -B "$build" -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_UI=OFF \
  -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target corvane-join corvane-make-recording >/dev/null
joiner=$build/bin/corvane-join
maker=$build/bin/corvane-make-recording

mkdir -p "$work/in" "$work/out"
in=$work/in
out=$work/out

# recording NAME SECONDS SIZE BITRATE: a constant-bit-rate MPEG-2 recording in our header, and
# its bare stream NAME.mpg (for the ffmpeg peer that does not read our header).
recording() {
  local name=$1 seconds=$2 size=$3 rate=$4
  if [ ! -s "$in/$name.mp4" ]; then
    ffmpeg -nostdin -v error -y -f lavfi -i "testsrc=size=$size:rate=25" -t "$seconds" \
      -c:v mpeg2video -g 12 -bf 2 -b:v "$rate" -minrate "$rate" -maxrate "$rate" -bufsize 4M \
      -f vob "$in/$name.mpg"
    "$maker" "$in/$name.mpg" "$in/$name.mp4" >/dev/null
  fi
  [ -s "$in/$name.mpg" ] || tail -c +41 "$in/$name.mp4" >"$in/$name.mpg"
}

echo "== making recordings in $in"
# One stream description for all: the library continues only recordings that match.
recording first 0.2 1280x720 20M  # about 0.5 MB, so the byte path's part stays small
recording tiny 0.25 1280x720 20M  # about 0.5 MB
recording body 20 1280x720 20M    # about 50 MB
recording big 100 1280x720 20M    # about 250 MB
link() { [ -e "$in/$2" ] || ln "$in/$1" "$in/$2"; }
for i in $(seq -w 1 19); do
  for ext in mp4 mpg; do link "body.$ext" "body$i.$ext"; link "tiny.$ext" "tiny$i.$ext"; done
done
for i in 0 1 2 3 4; do for ext in mp4 mpg; do link "big.$ext" "big$i.$ext"; done; done

set20=(first) set_big=(big0) set_tiny=(first)
for i in $(seq -w 1 19); do set20+=("body$i"); set_tiny+=("tiny$i"); done
for i in 1 2 3 4; do set_big+=("big$i"); done
files() { local ext=$1 n; shift; for n in "$@"; do echo "$in/$n.$ext"; done; }
bytes_of() { local t=0 f; for f in "$@"; do t=$((t + $(stat -c %s "$f"))); done; echo "$t"; }

# timed OUTPUT CMD...: runs CMD once with a fresh output (removed before, outside the timing)
# and prints "wall user sys peak_kib".
timed() {
  local output=$1; shift
  rm -f "$output" "$output.partial"
  sync -f "$out" 2>/dev/null || true
  /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "$@" >/dev/null 2>"$work/last.err" ||
    { echo "failed: $*" >&2; cat "$work/last.err" >&2; exit 1; }
  cat "$work/time.txt"
}

# The contenders, each a function of the set's names.
c_cat() { timed "$out/cat.mpg" sh -c 'cat "$@" >'"$out/cat.mpg" sh $(files mp4 "$@"); }
# cat, then the file flushed to the disk as the joiner does before it reports a complete run
# (without it the kernel writes the data back later, on no contender's clock).
c_catsync() {
  timed "$out/catsync.mpg" sh -c 'cat "$@" >'"$out/catsync.mpg"' && sync '"$out/catsync.mpg" \
    sh $(files mp4 "$@")
}
c_vob() {
  files mp4 "$@" | sed "s/.*/file '&'/" >"$work/list-vob.txt"
  timed "$out/vob.mpg" ffmpeg -nostdin -v error -y -f concat -safe 0 -i "$work/list-vob.txt" \
    -c copy -f vob "$out/vob.mpg"
}
c_mpeg() {
  files mpg "$@" | sed "s/.*/file '&'/" >"$work/list-mpeg.txt"
  timed "$out/mpeg.mpg" ffmpeg -nostdin -v error -y -f concat -safe 0 -i "$work/list-mpeg.txt" \
    -c copy -f mpeg "$out/mpeg.mpg"
}
c_join() {
  timed "$out/joined.mp4" "$joiner" --quiet --keep-order --pause-ms 0 -o "$out/joined.mp4" \
    $(files mp4 "$@")
}
contenders=(cat catsync vob mpeg join)

median() { sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

# contest TITLE NAME...: every contender once per round, interleaved; prints medians of wall
# and CPU seconds, throughput and the ratios the targets are stated in.
contest() {
  local title=$1; shift
  local bytes c r
  bytes=$(bytes_of $(files mp4 "$@"))
  echo "== $title ($bytes bytes in $# recordings), $rounds rounds"
  cat $(files mp4 "$@") $(files mpg "$@") >/dev/null  # the page cache warmed for all alike
  : >"$work/runs.txt"
  for r in $(seq "$rounds"); do
    for c in "${contenders[@]}"; do echo "$c $(c_$c "$@")" >>"$work/runs.txt"; done
    echo "  round $r: $(awk '{print $1 " " $2 "s"}' "$work/runs.txt" | tail -n "${#contenders[@]}" | paste -sd' ')"
  done
  declare -gA wall cpu kib
  for c in "${contenders[@]}"; do
    wall[$c]=$(awk -v c="$c" '$1 == c {print $2}' "$work/runs.txt" | median)
    cpu[$c]=$(awk -v c="$c" '$1 == c {print $3 + $4}' "$work/runs.txt" | median)
    kib[$c]=$(awk -v c="$c" '$1 == c {print $5}' "$work/runs.txt" | median)
  done
  printf '  %-28s %9s %9s %9s %10s\n' contender "wall s" "cpu s" "MB/s" "peak KiB"
  for c in "${contenders[@]}"; do
    printf '  %-28s %9.3f %9.3f %9.1f %10s\n' "$c" "${wall[$c]}" "${cpu[$c]}" \
      "$(echo "$bytes / 1000000 / ${wall[$c]}" | bc -l)" "${kib[$c]}"
  done
  local best
  best=$(printf '%s\n' "${wall[vob]}" "${wall[mpeg]}" | sort -g | head -n1)
  printf '  join throughput: %.2fx the best ffmpeg (target >= 2.5), %.2fx cat (target >= 0.6),' \
    "$(echo "$best / ${wall[join]}" | bc -l)" "$(echo "${wall[cat]} / ${wall[join]}" | bc -l)"
  printf ' %.2fx cat flushed\n' "$(echo "${wall[catsync]} / ${wall[join]}" | bc -l)"
  printf '  join cpu time: %.2fx cat'"'"'s (target <= 1.5), %.2fx cat flushed\n' \
    "$(echo "${cpu[join]} / ${cpu[cat]}" | bc -l)" "$(echo "${cpu[join]} / ${cpu[catsync]}" | bc -l)"
  echo "  load average: $(cut -d' ' -f1-3 /proc/loadavg)"
  rm -f "$out"/*
}

contest "20 x 50 MB after a small first recording" "${set20[@]}"
join_1g_kib=${kib[join]}
contest "4 x 250 MB after a 250 MB first recording" "${set_big[@]}"

echo "== peak memory: a 10 MB join (20 recordings) against the 1 GB one"
: >"$work/tiny.txt"
for _ in $(seq "$rounds"); do c_join "${set_tiny[@]}" >>"$work/tiny.txt"; done
tiny_kib=$(awk '{print $4}' "$work/tiny.txt" | median)
printf '  10 MB: %s KiB, 1 GB: %s KiB, ratio %.3f (target within 10%%)\n' "$tiny_kib" \
  "$join_1g_kib" "$(echo "$join_1g_kib / $tiny_kib" | bc -l)"
rm -f "$out"/*
