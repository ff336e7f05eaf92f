#!/usr/bin/env bash
# The standard MP4 beside the join: corvane-join --mp4 (the recorder file and the MP4 in one
# pass over the recordings) against the join followed by ffmpeg's own remux of it
# (`ffmpeg -i joined -c copy -movflags +faststart out.mp4`, then `sync`, as the joiner flushes
# both its files), and against the plain join (what the export adds). Contenders run
# interleaved, round by round, each into fresh outputs removed outside the timed part; every
# run reports wall time, CPU time (user + sys) and peak memory. Then the peak memory of
# --mp4 on a 10 MB join against a 1 GB one. The recordings are bench/engine's (MPEG-2, 720p,
# 20 Mbit/s), made once into WORK_DIR/in.
#
#   bench/mp4/run.sh     BUILD_DIR=build/bench  WORK_DIR=/tmp/corvane-join-bench  ROUNDS=3
#   BIN_DIR=build/dev/bin uses that build's programs; SKIP_BIG=1 runs the 10 x 48 MB set alone.
#   PERF=1 also records where --mp4's time goes on the 10 x 48 MB set (perf report, top lines).
set -euo pipefail
cd "$(dirname "$0")/../.."
. bench/lib/rounds.sh
build=${BUILD_DIR:-build/bench}
work=${WORK_DIR:-/tmp/corvane-join-bench}
rounds=${ROUNDS:-3}

# BIN_DIR: take corvane-join and corvane-make-recording from a build already made.
if [ -n "${BIN_DIR:-}" ]; then
  joiner=$BIN_DIR/corvane-join
  maker=$BIN_DIR/corvane-make-recording
else
  cmake -S . -B "$build" -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_UI=OFF \
    -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCH=ON >/dev/null
  cmake --build "$build" --target corvane-join corvane-make-recording >/dev/null
  joiner=$build/bin/corvane-join
  maker=$build/bin/corvane-make-recording
fi

mkdir -p "$work/in" "$work/out"
in=$work/in
out=$work/out

recording() {
  local name=$1 seconds=$2
  if [ ! -s "$in/$name.mp4" ]; then
    ffmpeg -nostdin -v error -y -f lavfi -i "testsrc=size=1280x720:rate=25" -t "$seconds" \
      -c:v mpeg2video -g 12 -bf 2 -b:v 20M -minrate 20M -maxrate 20M -bufsize 4M \
      -f vob "$in/$name.mpg"
    "$maker" "$in/$name.mpg" "$in/$name.mp4" >/dev/null
  fi
}
echo "== making recordings in $in"
recording first 0.2
recording tiny 0.25
recording body 19.2
[ "${SKIP_BIG:-0}" = 1 ] || recording big 100
# Copies, not links: a file listed twice (also through a link) is refused.
link() { [ -e "$in/$2.mp4" ] || cp --reflink=auto "$in/$1.mp4" "$in/$2.mp4"; }
for i in $(seq -w 0 9); do link body "body$i"; done
for i in $(seq -w 1 19); do link tiny "tiny$i"; done
[ "${SKIP_BIG:-0}" = 1 ] || for i in 0 1 2 3 4; do link big "big$i"; done
set10=() set_big=(big0) set_tiny=(first)
for i in $(seq -w 0 9); do set10+=("body$i"); done
for i in $(seq -w 1 19); do set_tiny+=("tiny$i"); done
for i in 1 2 3 4; do set_big+=("big$i"); done
files() { local n; for n in "$@"; do echo "$in/$n.mp4"; done; }

# timed CMD...: prints "wall user sys peak_kib" of one run, outputs removed before it.
timed() {
  rm -f "$out"/*
  sync -f "$out" 2>/dev/null || true
  /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "$@" >/dev/null 2>"$work/last.err" ||
    { echo "failed: $*" >&2; cat "$work/last.err" >&2; exit 1; }
  cat "$work/time.txt"
}
c_join() { timed "$joiner" --quiet --keep-order -o "$out/joined.mp4" $(files "$@"); }
c_mp4() { timed "$joiner" --quiet --keep-order --mp4 -o "$out/joined.mp4" $(files "$@"); }
# The join, then ffmpeg's remux of it with the index first, flushed: one timing for both.
c_remux() {
  timed bash -c '"$1" --quiet --keep-order -o "$2/joined.mp4" "${@:4}" &&
    ffmpeg -nostdin -v error -y -i "$2/joined.mp4" -c copy -movflags +faststart "$3" &&
    sync "$3"' bash "$joiner" "$out" "$out/remuxed.mp4" $(files "$@")
}
contenders=(mp4 remux join)


contest() {
  local title=$1; shift
  local c
  echo "== $title, $rounds rounds"
  cat $(files "$@") >/dev/null
  run_rounds "$rounds" "$@"
  printf '  %-10s %9s %9s %10s\n' contender "wall s" "cpu s" "peak KiB"
  for c in "${contenders[@]}"; do
    printf '  %-10s %9.3f %9.3f %10s\n' "$c" "${wall[$c]}" "${cpu[$c]}" "${kib[$c]}"
  done
  r() { echo "$1 / $2" | bc -l; }
  printf '  --mp4: %.2fx as fast as join + ffmpeg remux + sync (target >= 1.5); adds %.0f%% to the join'"'"'s wall time (target <= 40%%), %.2fx its cpu time\n' \
    "$(r "${wall[remux]}" "${wall[mp4]}")" "$(echo "(${wall[mp4]} / ${wall[join]} - 1) * 100" | bc -l)" \
    "$(r "${cpu[mp4]}" "${cpu[join]}")"
  echo "  load average: $(cut -d' ' -f1-3 /proc/loadavg)"
}

contest "10 x 48 MB" "${set10[@]}"
if [ "${SKIP_BIG:-0}" != 1 ]; then
  contest "4 x 250 MB after a 250 MB first recording" "${set_big[@]}"
  big_kib=${kib[mp4]}
  : >"$work/tiny.txt"
  for _ in $(seq "$rounds"); do c_mp4 "${set_tiny[@]}" >>"$work/tiny.txt"; done
  tiny_kib=$(awk '{print $4}' "$work/tiny.txt" | median)
  printf '== peak memory of --mp4: 10 MB: %s KiB, 1 GB: %s KiB (target: flat, <= 32 MB)\n' \
    "$tiny_kib" "$big_kib"
fi
if [ "${PERF:-0}" = 1 ]; then
  echo "== where --mp4's time goes (10 x 48 MB, perf, children folded)"
  rm -f "$out"/*
  perf record -q -g -o "$work/perf.data" "$joiner" --quiet --keep-order --mp4 \
    -o "$out/joined.mp4" $(files "${set10[@]}") >/dev/null 2>&1
  perf report -i "$work/perf.data" --no-children --sort dso,symbol --stdio 2>/dev/null |
    grep -E '^ +[0-9]' | head -n 15 || true
fi
rm -f "$out"/*
