#!/usr/bin/env bash
# Joins generated recordings with corvane-join at its defaults (the real merge worker and
# playback library) and, on the same inputs, with `cat` + `sync` (this machine's limit for a
# flushed copy: the joiner flushes its file before it reports a complete run), ffmpeg's concat
# copy (the program-stream muxer on the recordings as they are, -f vob) flushed the same way
# and without the flush, and corvane-join --hash sha256 (the cost of the hand-over
# checksums). Contenders run interleaved, round by round, each into a fresh output removed
# outside the timed part; every run reports wall time, CPU time (user + sys) and peak memory,
# since wall-time ratios swing with the machine's load.
#
# Sets: 10 x 48 MB (the first recording as large as the rest), and 4 x 250 MB after a real
# 250 MB first recording (the size recorders write). Then the peak memory of a 10 MB join
# against the 1 GB one. Then many short recordings: 500 x 1 s (2.4 MB each) against cat +
# sync, and the cost per recording of joins of 10, 100, 1 000 and 10 000 recordings of 1 s
# (130 KB each), each count against cat + sync, interleaved (CURVE_ROUNDS rounds; the 10 000
# one once, for its size).
#
#   bench/engine/run.sh     BUILD_DIR=build/bench  WORK_DIR=/tmp/corvane-join-bench  ROUNDS=5
#                           PARTS="large memory many curve"  CURVE_ROUNDS=3
#   SKIP_BIG=1 leaves out the 250 MB recordings (the 4 x 250 MB set and the memory part).
#   BASELINE=DIR/corvane-join also runs that build of the joiner (contender joinbase) beside
#   this one in the 500 x 1 s and 10 x 48 MB sets, interleaved: a change's before and after.
set -euo pipefail
cd "$(dirname "$0")/../.."
. bench/lib/rounds.sh
build=${BUILD_DIR:-build/bench}
work=${WORK_DIR:-/tmp/corvane-join-bench}
rounds=${ROUNDS:-5}
parts=${PARTS:-large memory many curve}
curve_rounds=${CURVE_ROUNDS:-3}
part() { [[ " $parts " == *" $1 "* ]]; }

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
if part large; then
  recording first 0.2 1280x720 20M  # about 0.5 MB, the small set's first
  recording tiny 0.25 1280x720 20M  # about 0.5 MB
  recording body 19.2 1280x720 20M  # about 48 MB
  [ "${SKIP_BIG:-0}" = 1 ] || recording big 100 1280x720 20M  # about 250 MB
fi
part many && recording second 1 1280x720 20M  # about 2.4 MB
part curve && recording small 1 352x288 1M     # about 130 KB
# Copies, not links: a join refuses a file listed twice, also through a hard link.
link() { [ -e "$in/$2" ] || cp --reflink=auto "$in/$1" "$in/$2"; }
if part large; then
  for i in $(seq -w 0 19); do
    for ext in mp4 mpg; do link "body.$ext" "body$i.$ext"; link "tiny.$ext" "tiny$i.$ext"; done
  done
  [ "${SKIP_BIG:-0}" = 1 ] ||
    for i in 0 1 2 3 4; do for ext in mp4 mpg; do link "big.$ext" "big$i.$ext"; done; done
fi

set10=() set_big=(big0) set_tiny=(first)
for i in $(seq -w 0 19 | head -n 10); do set10+=("body$i"); done
for i in $(seq -w 1 19); do set_tiny+=("tiny$i"); done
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
# cat, then the file flushed to the disk as the joiner does before it reports a complete run
# (without it the kernel writes the data back later, on no contender's clock).
c_catsync() {
  timed "$out/catsync.mpg" sh -c 'cat "$@" >'"$out/catsync.mpg"' && sync '"$out/catsync.mpg" \
    sh $(files mp4 "$@")
}
vob_list() { files mp4 "$@" | sed "s/.*/file '&'/" >"$work/list-vob.txt"; }
c_vobsync() {
  vob_list "$@"
  timed "$out/vobsync.mpg" sh -c 'ffmpeg -nostdin -v error -y -f concat -safe 0 -i "$1" -c copy \
    -f vob "$2" && sync "$2"' sh "$work/list-vob.txt" "$out/vobsync.mpg"
}
c_vob() {
  vob_list "$@"
  timed "$out/vob.mpg" ffmpeg -nostdin -v error -y -f concat -safe 0 -i "$work/list-vob.txt" \
    -c copy -f vob "$out/vob.mpg"
}
# At its defaults: no pause, the first recording copied by the kernel.
c_join() {
  timed "$out/joined.mp4" "$joiner" --quiet --keep-order -o "$out/joined.mp4" $(files mp4 "$@")
}
c_joinhash() {
  rm -f "$out/hashed.mp4.sha256"
  timed "$out/hashed.mp4" "$joiner" --quiet --keep-order --hash sha256 -o "$out/hashed.mp4" \
    $(files mp4 "$@")
}
c_joinbase() {
  timed "$out/joinbase.mp4" "$BASELINE" --quiet --keep-order -o "$out/joinbase.mp4" $(files mp4 "$@")
}
contenders=(catsync vobsync vob join joinhash)
[ -z "${BASELINE:-}" ] || contenders+=(joinbase)

# contest TITLE NAME...: every contender once per round, interleaved; prints medians of wall
# and CPU seconds, throughput and the ratios the targets are stated in.
contest() {
  local title=$1; shift
  local bytes c
  bytes=$(bytes_of $(files mp4 "$@"))
  echo "== $title ($bytes bytes in $# recordings), $rounds rounds"
  cat $(files mp4 "$@") >/dev/null  # the page cache warmed for all alike
  [[ " ${contenders[*]} " != *" vob"* ]] || cat $(files mpg "$@") >/dev/null
  run_rounds "$rounds" "$@"
  printf '  %-28s %9s %9s %9s %10s\n' contender "wall s" "cpu s" "MB/s" "peak KiB"
  for c in "${contenders[@]}"; do
    printf '  %-28s %9.3f %9.3f %9.1f %10s\n' "$c" "${wall[$c]}" "${cpu[$c]}" \
      "$(echo "$bytes / 1000000 / ${wall[$c]}" | bc -l)" "${kib[$c]}"
  done
  r() { echo "$1 / $2" | bc -l; }
  printf '  join wall time: %.2fx as fast as cat + sync, cpu time %.2fx cat + sync'"'"'s\n' \
    "$(r "${wall[catsync]}" "${wall[join]}")" "$(r "${cpu[join]}" "${cpu[catsync]}")"
  if [ -n "${wall[joinbase]:-}" ]; then
    printf '  the baseline build: wall %.2fx as fast as cat + sync, cpu %.2fx cat + sync'"'"'s\n' \
      "$(r "${wall[catsync]}" "${wall[joinbase]}")" "$(r "${cpu[joinbase]}" "${cpu[catsync]}")"
  fi
  if [ -n "${wall[vobsync]:-}" ]; then
    printf '  join against ffmpeg: %.2fx as fast as ffmpeg + sync, %.2fx ffmpeg without the' \
      "$(r "${wall[vobsync]}" "${wall[join]}")" "$(r "${wall[vob]}" "${wall[join]}")"
    printf ' flush; cpu %.2fx ffmpeg + sync'"'"'s\n' "$(r "${cpu[join]}" "${cpu[vobsync]}")"
    printf '  --hash sha256 costs %.2fx the wall time and %.2fx the cpu time of the plain join\n' \
      "$(r "${wall[joinhash]}" "${wall[join]}")" "$(r "${cpu[joinhash]}" "${cpu[join]}")"
  fi
  echo "  load average: $(cut -d' ' -f1-3 /proc/loadavg)"
  rm -f "$out"/*
}

if part large; then
  contest "10 x 48 MB" "${set10[@]}"
  if [ "${SKIP_BIG:-0}" != 1 ]; then
    contest "4 x 250 MB after a 250 MB first recording" "${set_big[@]}"
    join_1g_kib=${kib[join]}
  fi
fi

if part memory && part large && [ "${SKIP_BIG:-0}" != 1 ]; then
  echo "== peak memory: a 10 MB join (20 recordings) against the 1 GB one"
  : >"$work/tiny.txt"
  for _ in $(seq "$rounds"); do c_join "${set_tiny[@]}" >>"$work/tiny.txt"; done
  tiny_kib=$(awk '{print $4}' "$work/tiny.txt" | median)
  printf '  10 MB: %s KiB, 1 GB: %s KiB, ratio %.3f (target within 10%%)\n' "$tiny_kib" \
    "$join_1g_kib" "$(echo "$join_1g_kib / $tiny_kib" | bc -l)"
  rm -f "$out"/*
fi

# Many recordings: copies of one recording under numbered names.
many() {
  local base=$1 count=$2 i
  for i in $(seq -w 0 $((count - 1))); do link "$base.mp4" "$base-$i.mp4"; done
}
if part many; then
  many second 500
  set_many=()
  for i in $(seq -w 0 499); do set_many+=("second-$i"); done
  contenders=(catsync join)
  [ -z "${BASELINE:-}" ] || contenders+=(joinbase)
  contest "500 x 1 s (targets: wall >= 0.8x cat + sync, cpu <= 2x)" "${set_many[@]}"
fi

if part curve; then
  many small 10000
  echo "== time per recording, 10 to 10 000 recordings of 1 s (130 KB), join against cat + sync"
  printf '  %8s %12s %12s %12s %12s %10s\n' recordings "join ms/rec" "cpu ms/rec" \
    "cat ms/rec" "cat cpu/rec" "peak KiB"
  for count in 10 100 1000 10000; do
    names=$(seq -f %04g 0 $((count - 1)) | sed "s|^|$in/small-|; s|$|.mp4|")
    cat $names >/dev/null
    : >"$work/curve.txt"
    r=$curve_rounds
    [ "$count" -ge 10000 ] && r=1
    for _ in $(seq "$r"); do
      echo "catsync $(timed "$out/catsync.mpg" sh -c 'cat "$@" >'"$out/catsync.mpg"' && sync '"$out/catsync.mpg" sh $names)" >>"$work/curve.txt"
      echo "join $(timed "$out/joined.mp4" "$joiner" --quiet --keep-order -o "$out/joined.mp4" $names)" >>"$work/curve.txt"
    done
    med() { awk -v c="$1" '$1 == c {print '"$2"'}' "$work/curve.txt" | median; }
    printf '  %8d %12.3f %12.3f %12.3f %12.3f %10s\n' "$count" \
      "$(echo "$(med join '$2') * 1000 / $count" | bc -l)" \
      "$(echo "$(med join '$3 + $4') * 1000 / $count" | bc -l)" \
      "$(echo "$(med catsync '$2') * 1000 / $count" | bc -l)" \
      "$(echo "$(med catsync '$3 + $4') * 1000 / $count" | bc -l)" "$(med join '$5')"
    rm -f "$out"/*
  done
  echo "  load average: $(cut -d' ' -f1-3 /proc/loadavg)"
fi
