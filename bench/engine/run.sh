#!/usr/bin/env bash
# Joins generated recordings through the real merge worker and playback library, side by side
# with `cat` (this machine's copy limit) and `ffmpeg -f concat -c copy` on the same inputs, and
# prints throughput and ratios for two sets of about 1 GB (20 x 50 MB, and recordings of the
# size recorders write: 4 x 250 MB), the 10-vs-20 recording timing and peak memory (10 MB vs
# 1 GB join). Every timing is the median of three runs (the machine is shared).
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
recording big 100 1280x720 20M    # about 250 MB, the size recorders write
for i in $(seq -w 1 19); do
  [ -e "$in/body$i.mp4" ] || ln "$in/body.mp4" "$in/body$i.mp4"
  [ -e "$in/tiny$i.mp4" ] || ln "$in/tiny.mp4" "$in/tiny$i.mp4"
done
for i in 1 2 3 4; do [ -e "$in/big$i.mp4" ] || ln "$in/big.mp4" "$in/big$i.mp4"; done

set10=("$in/first.mp4")
set20=("$in/first.mp4")
for i in $(seq -w 1 19); do
  [ "$((10#$i))" -le 9 ] && set10+=("$in/body$i.mp4")
  set20+=("$in/body$i.mp4")
done
set_big=("$in/first.mp4" "$in/big1.mp4" "$in/big2.mp4" "$in/big3.mp4" "$in/big4.mp4")
set_small=("$in/first.mp4" "$in/small.mp4" "$in/small.mp4")  # 10 MB in 3 recordings
set_tiny=("$in/first.mp4")                                   # 10 MB in 20 recordings
for i in $(seq -w 1 19); do set_tiny+=("$in/tiny$i.mp4"); done
bytes_of() { local t=0 f; for f in "$@"; do t=$((t + $(stat -c %s "$f"))); done; echo "$t"; }

now() { date +%s.%N; }
median() { sort -g | sed -n 2p; }
# peak_kib CMD...: runs CMD and prints its peak resident memory in KiB.
peak_kib() { /usr/bin/time -f %M -o "$work/time.txt" "$@" >/dev/null; cat "$work/time.txt"; }

# warm the page cache for every contender alike
cat "${set20[@]}" >/dev/null
cat "$in/big.mp4" >/dev/null

# join NAME [--pause-ms N] RECORDING...: three runs of the merge worker; prints the median
# seconds and the median peak KiB, then bytes, plain pauses, end-message waits and status.
join() {
  local name=$1; shift
  local opts=()
  if [ "$1" = --pause-ms ]; then opts=("$1" "$2"); shift 2; fi
  local runs=() s bytes pauses waits kib status
  for _ in 1 2 3; do
    read -r s bytes pauses waits kib status < <("$join_bench" "${opts[@]}" "$out" "$name" "$@")
    rm -f "$out"/*
    runs+=("$s $kib")
  done
  local med_s med_kib
  med_s=$(printf '%s\n' "${runs[@]}" | cut -d' ' -f1 | median)
  med_kib=$(printf '%s\n' "${runs[@]}" | cut -d' ' -f2 | median)
  echo "$med_s $bytes $pauses $waits $med_kib $status"
}

# cat_s RECORDING...: median seconds of three `cat`s into the output folder.
cat_s() {
  local t0 t1
  for _ in 1 2 3; do
    rm -f "$out"/*
    t0=$(now); cat "$@" >"$out/cat.mpg"; t1=$(now)
    echo "$t1 - $t0" | bc -l
  done | median
  rm -f "$out"/*
}

# ffmpeg_s RECORDING...: median seconds of three concat copies; the peak KiB of the last run
# goes to $work/ffmpeg.kib, its complaints to $work/ffmpeg.log.
ffmpeg_s() {
  local t0 t1 f
  : >"$work/list.txt"
  for f in "$@"; do echo "file '$f'" >>"$work/list.txt"; done
  for _ in 1 2 3; do
    rm -f "$out"/*
    t0=$(now)
    peak_kib ffmpeg -nostdin -v error -y -f concat -safe 0 -i "$work/list.txt" -c copy \
      -f vob "$out/ffmpeg.mpg" 2>"$work/ffmpeg.log" >"$work/ffmpeg.kib"
    t1=$(now)
    echo "$t1 - $t0" | bc -l
  done | median
  rm -f "$out"/*
}

mbps() { echo "scale=1; $1 / 1000000 / $2" | bc -l; }
ratio() { echo "scale=2; $1 / $2" | bc -l; }

# contest TITLE RECORDING...: cat, ffmpeg and the merge worker (real and 1 ms pauses) on one
# set; prints a table and the ratios, and leaves the worker's figures in w_* for later lines.
contest() {
  local title=$1; shift
  local n=$# in_bytes c_s f_s wf_s wf_bytes wf_pauses wf_waits wf_kib wf_status
  echo "== $title: cat, ffmpeg concat copy, merge worker with 50 ms and with 1 ms pauses"
  in_bytes=$(bytes_of "$@")
  c_s=$(cat_s "$@")
  f_s=$(ffmpeg_s "$@")
  echo "ffmpeg: $(wc -l <"$work/ffmpeg.log") lines of complaints (in $work/ffmpeg.log)"
  read -r w_s w_bytes w_pauses w_waits w_kib w_status < <(join "join$n" "$@")
  read -r wf_s wf_bytes wf_pauses wf_waits wf_kib wf_status < <(join "join$n" --pause-ms 1 "$@")
  echo
  echo "$title: inputs $in_bytes bytes; joined: $w_bytes bytes ($w_status, 1 ms: $wf_status)"
  printf '%-34s %9s %10s %14s %12s\n' "contender" "seconds" "MB/s" "x ffmpeg" "x cat"
  printf '%-34s %9.3f %10s\n' "cat" "$c_s" "$(mbps "$in_bytes" "$c_s")"
  printf '%-34s %9.3f %10s %14s %12s\n' "ffmpeg -f concat -c copy" "$f_s" \
    "$(mbps "$in_bytes" "$f_s")" 1 "$(ratio "$c_s" "$f_s")"
  printf '%-34s %9.3f %10s %14s %12s\n' "merge worker" "$w_s" "$(mbps "$w_bytes" "$w_s")" \
    "$(ratio "$f_s" "$w_s")" "$(ratio "$c_s" "$w_s")"
  printf '%-34s %9.3f %10s %14s %12s\n' "merge worker, 1 ms pauses" "$wf_s" \
    "$(mbps "$wf_bytes" "$wf_s")" "$(ratio "$f_s" "$wf_s")" "$(ratio "$c_s" "$wf_s")"
  local slept
  slept=$(echo "$w_pauses * 0.05" | bc -l)
  echo "merge worker: $w_pauses plain pauses of 50 ms (one after each recording, one per chunk" \
    "of the first) = $slept s of specified sleep, $(echo "scale=3; $w_s - $slept" | bc -l) s" \
    "of work; $w_waits pauses of the wait for the end message, each cut short when it arrives"
  echo "targets: worker at least 2x ffmpeg ($(ratio "$f_s" "$w_s")x), aiming for half of cat" \
    "($(ratio "$c_s" "$w_s")x)"
  echo
}

contest "20 recordings of 50 MB" "${set20[@]}"
w20_s=$w_s w20_kib=$w_kib
contest "recordings of the size recorders write, 4 x 250 MB" "${set_big[@]}"
big_kib=$w_kib
ffmpeg_kib=$(cat "$work/ffmpeg.kib")

echo "== merge worker, 10 recordings"
read -r w10_s w10_bytes w10_pauses w10_waits w10_kib w10_status < <(join join10 "${set10[@]}")
echo "== merge worker, 10 MB joins"
read -r ws_s ws_bytes ws_pauses ws_waits ws_kib ws_status < <(join joinsmall "${set_small[@]}")
read -r wt_s wt_bytes wt_pauses wt_waits wt_kib wt_status < <(join jointiny "${set_tiny[@]}")
echo "== merge worker, 50 MB join (the 1 GB join's recordings, one of them)"
read -r w1_s w1_bytes w1_pauses w1_waits w1_kib w1_status < <(join join50 "$in/first.mp4" "$in/body01.mp4")

echo
echo "time 20 / time 10 recordings: $(ratio "$w20_s" "$w10_s") ($w20_s s / $w10_s s, target <= 2.2)"
echo "peak memory, 1 GB join (20 recordings): ${w20_kib} KiB; 4 x 250 MB: ${big_kib} KiB;" \
  "ffmpeg on 4 x 250 MB: ${ffmpeg_kib} KiB (target: 1 GB within 10% of 10 MB)"
echo "  10 MB join, 20 recordings: ${wt_kib} KiB ($wt_bytes bytes, $wt_status)," \
  "1 GB / 10 MB = $(echo "scale=3; $w20_kib / $wt_kib" | bc -l)"
echo "  10 MB join, 3 recordings:  ${ws_kib} KiB ($ws_bytes bytes, $ws_status)," \
  "1 GB / 10 MB = $(echo "scale=3; $w20_kib / $ws_kib" | bc -l)"
echo "  50 MB join of one of the same 50 MB recordings: ${w1_kib} KiB, 1 GB / 50 MB =" \
  "$(echo "scale=3; $w20_kib / $w1_kib" | bc -l)"
