#!/usr/bin/env bash
# Joins generated recordings through the real merge worker and playback library, side by side
# with `cat` (this machine's copy limit) and `ffmpeg -f concat -c copy` on the same inputs, and
# prints throughput, ratios, the 10-vs-20 recording timing and peak memory (10 MB vs 1 GB join).
#
#   bench/engine/run.sh            BUILD_DIR=build/bench  WORK_DIR=/tmp/corvane-join-bench
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build/bench}
work=${WORK_DIR:-/tmp/corvane-join-bench}

cmake -S . -B "$build" -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_UI=OFF \
  -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target corvane-join-bench corvane-make-recording >/dev/null
join_bench=$build/bin/corvane-join-bench
maker=$build/bin/corvane-make-recording

mkdir -p "$work/in" "$work/out"
in=$work/in
out=$work/out

# recording NAME SECONDS SIZE BITRATE: a constant-bit-rate MPEG-2 recording in our header.
recording() {
  local name=$1 seconds=$2 size=$3 rate=$4
  [ -s "$in/$name.mp4" ] && return
  ffmpeg -nostdin -v error -y -f lavfi -i "testsrc=size=$size:rate=25" -t "$seconds" \
    -c:v mpeg2video -g 12 -bf 2 -b:v "$rate" -minrate "$rate" -maxrate "$rate" -bufsize 4M \
    -f vob "$in/$name.mpg"
  "$maker" "$in/$name.mpg" "$in/$name.mp4" >/dev/null
  rm -f "$in/$name.mpg"
}

echo "== making recordings in $in"
# One stream description for all: the library continues only recordings that match.
recording first 0.2 1280x720 20M  # about 0.5 MB, so the byte path's pauses stay out of the way
recording tiny 0.25 1280x720 20M  # about 0.5 MB
recording small 2 1280x720 20M    # about 5 MB
recording body 20 1280x720 20M    # about 50 MB
for i in $(seq -w 1 19); do
  [ -e "$in/body$i.mp4" ] || ln "$in/body.mp4" "$in/body$i.mp4"
  [ -e "$in/tiny$i.mp4" ] || ln "$in/tiny.mp4" "$in/tiny$i.mp4"
done

set10=("$in/first.mp4")
set20=("$in/first.mp4")
for i in $(seq -w 1 19); do
  [ "$((10#$i))" -le 9 ] && set10+=("$in/body$i.mp4")
  set20+=("$in/body$i.mp4")
done
set_small=("$in/first.mp4" "$in/small.mp4" "$in/small.mp4")  # 10 MB in 3 recordings
set_tiny=("$in/first.mp4")                                   # 10 MB in 20 recordings
for i in $(seq -w 1 19); do set_tiny+=("$in/tiny$i.mp4"); done
bytes_of() { local t=0 f; for f in "$@"; do t=$((t + $(stat -c %s "$f"))); done; echo "$t"; }

now() { date +%s.%N; }
# peak_kib CMD...: runs CMD and prints its peak resident memory in KiB.
peak_kib() { /usr/bin/time -f %M -o "$work/time.txt" "$@" >/dev/null; cat "$work/time.txt"; }

cat "${set20[@]}" >/dev/null  # warm the page cache for every contender alike

# join NAME RECORDING...: three runs of the merge worker; prints the median seconds and the
# median peak KiB (the machine is shared, so single runs wander), then bytes, pauses, status.
join() {
  local name=$1; shift
  local opts=()
  if [ "$1" = --pause-ms ]; then opts=("$1" "$2"); shift 2; fi
  local runs=() s bytes pauses kib status
  for _ in 1 2 3; do
    read -r s bytes pauses kib status < <("$join_bench" "${opts[@]}" "$out" "$name" "$@")
    rm -f "$out"/*
    runs+=("$s $kib")
  done
  local med_s med_kib
  med_s=$(printf '%s\n' "${runs[@]}" | cut -d' ' -f1 | sort -g | sed -n 2p)
  med_kib=$(printf '%s\n' "${runs[@]}" | cut -d' ' -f2 | sort -g | sed -n 2p)
  echo "$med_s $bytes $pauses $med_kib $status"
}

echo "== cat, 20 recordings"
rm -f "$out"/*
t0=$(now); cat "${set20[@]}" >"$out/cat.mpg"; t1=$(now)
cat_s=$(echo "$t1 - $t0" | bc -l)

echo "== ffmpeg concat copy, 20 recordings"
: >"$work/list.txt"
for f in "${set20[@]}"; do echo "file '$f'" >>"$work/list.txt"; done
rm -f "$out"/*
t0=$(now)
ffmpeg_kib=$(peak_kib ffmpeg -nostdin -v error -y -f concat -safe 0 -i "$work/list.txt" -c copy \
  -f vob "$out/ffmpeg.mpg" 2>"$work/ffmpeg.log")
t1=$(now)
ffmpeg_s=$(echo "$t1 - $t0" | bc -l)
echo "ffmpeg: $(wc -l <"$work/ffmpeg.log") lines of complaints (in $work/ffmpeg.log)"
rm -f "$out"/*

echo "== merge worker, 10 recordings"
read -r w10_s w10_bytes w10_pauses w10_kib w10_status < <(join join10 "${set10[@]}")
echo "== merge worker, 20 recordings (1 GB)"
read -r w20_s w20_bytes w20_pauses w20_kib w20_status < <(join join20 "${set20[@]}")
echo "== merge worker, 20 recordings, pauses of 1 ms instead of 50 (the frame path alone)"
read -r wf_s wf_bytes wf_pauses wf_kib wf_status < <(join join20 --pause-ms 1 "${set20[@]}")
echo "== merge worker, 10 MB joins"
read -r ws_s ws_bytes ws_pauses ws_kib ws_status < <(join joinsmall "${set_small[@]}")
read -r wt_s wt_bytes wt_pauses wt_kib wt_status < <(join jointiny "${set_tiny[@]}")
echo "== merge worker, 50 MB join (the 1 GB join's recordings, one of them)"
read -r w1_s w1_bytes w1_pauses w1_kib w1_status < <(join join50 "$in/first.mp4" "$in/body01.mp4")

in20=$(bytes_of "${set20[@]}")
mbps() { echo "scale=1; $1 / 1000000 / $2" | bc -l; }
echo
echo "inputs (20 recordings): $in20 bytes; joined: $w20_bytes bytes ($w20_status)"
printf '%-34s %9s %10s\n' "contender (20 recordings)" "seconds" "MB/s"  # worker: median of 3
printf '%-34s %9.3f %10s\n' "cat" "$cat_s" "$(mbps "$in20" "$cat_s")"
printf '%-34s %9.3f %10s\n' "ffmpeg -f concat -c copy" "$ffmpeg_s" "$(mbps "$in20" "$ffmpeg_s")"
printf '%-34s %9.3f %10s\n' "merge worker" "$w20_s" "$(mbps "$w20_bytes" "$w20_s")"
printf '%-34s %9.3f %10s\n' "merge worker, 1 ms pauses" "$wf_s" "$(mbps "$wf_bytes" "$wf_s")"
echo "merge worker pauses: $w20_pauses x 50 ms = $(echo "$w20_pauses * 0.05" | bc -l) s of sleep" \
  "(the polls overlap the library's replay; the rest is the specified waiting)"
echo "worker / ffmpeg throughput: $(echo "scale=2; $ffmpeg_s / $w20_s" | bc -l)x"
echo "worker / cat throughput:    $(echo "scale=2; $cat_s / $w20_s" | bc -l)x"
echo "with 1 ms pauses: worker / ffmpeg $(echo "scale=2; $ffmpeg_s / $wf_s" | bc -l)x," \
  "worker / cat $(echo "scale=2; $cat_s / $wf_s" | bc -l)x ($wf_status)"
echo "time 20 / time 10 recordings: $(echo "scale=2; $w20_s / $w10_s" | bc -l) ($w20_s s / $w10_s s)"
echo "peak memory, 1 GB join (20 recordings): ${w20_kib} KiB; ffmpeg on it: ${ffmpeg_kib} KiB"
echo "  10 MB join, 20 recordings: ${wt_kib} KiB ($wt_bytes bytes, $wt_status)," \
  "1 GB / 10 MB = $(echo "scale=3; $w20_kib / $wt_kib" | bc -l)"
echo "  50 MB join of the same 50 MB recordings: ${w1_kib} KiB, 1 GB / 50 MB =" \
  "$(echo "scale=3; $w20_kib / $w1_kib" | bc -l) (memory follows the largest recording, not the join)"
echo "  10 MB join, 3 recordings:  ${ws_kib} KiB ($ws_bytes bytes, $ws_status)," \
  "1 GB / 10 MB = $(echo "scale=3; $w20_kib / $ws_kib" | bc -l)"
