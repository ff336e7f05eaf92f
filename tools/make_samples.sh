#!/usr/bin/env bash
# Makes a short set of real, playable recordings of one camera with ffmpeg, each wrapped in
# our header by corvane-make-recording. Names carry the start time (CAM01_20240315_120000.mp4,
# CAM01_20240315_120004.mp4, ...), so name order is time order; the frame counter drawn on the
# picture runs on from one recording to the next, so a join shows at a glance.
set -euo pipefail

usage() {
  cat <<'EOF'
usage: make_samples.sh OUT_DIR [options]

  --count N          recordings to make (default 3)
  --seconds S        length of each recording in seconds (default 4)
  --h264             H.264 video with B-frames (default: MPEG-2 video, also with B-frames)
  --h265             H.265 video with B-frames
  --no-audio         video only (default: with a 1 kHz tone in MPEG audio layer II)
  --camera NAME      camera name at the start of each file name (default CAM01)
  --start TIME       start time of the first recording, YYYYMMDD_HHMMSS (default 20240315_120000)
  --maker PATH       corvane-make-recording to use; default $CORVANE_MAKE_RECORDING, else
                     the first build/*/bin/corvane-make-recording of this checkout, else PATH

Needs ffmpeg (Debian package ffmpeg); the frame counter uses fonts-dejavu-core when present.
EOF
}

out_dir=""
count=3
seconds=4
codec=mpeg2
audio=1
camera=CAM01
start=20240315_120000
maker=${CORVANE_MAKE_RECORDING:-}
fps=25

die() { echo "make_samples.sh: $*" >&2; exit 2; }

while (($#)); do
  case $1 in
    -h|--help) usage; exit 0 ;;
    --count) count=${2:?--count needs a value}; shift ;;
    --seconds) seconds=${2:?--seconds needs a value}; shift ;;
    --h264) codec=h264 ;;
    --h265) codec=h265 ;;
    --no-audio) audio=0 ;;
    --camera) camera=${2:?--camera needs a value}; shift ;;
    --start) start=${2:?--start needs a value}; shift ;;
    --maker) maker=${2:?--maker needs a value}; shift ;;
    -*) usage >&2; die "unknown option $1" ;;
    *) [ -z "$out_dir" ] || die "give one OUT_DIR"; out_dir=$1 ;;
  esac
  shift
done
[ -n "$out_dir" ] || { usage >&2; exit 2; }
[[ $count =~ ^[1-9][0-9]*$ ]] || die "--count wants a positive number"
[[ $seconds =~ ^[1-9][0-9]*$ ]] || die "--seconds wants a whole number of seconds"
[[ $start =~ ^[0-9]{8}_[0-9]{6}$ ]] || die "--start wants YYYYMMDD_HHMMSS"
command -v ffmpeg >/dev/null || die "ffmpeg is missing (apt-get install ffmpeg)"

if [ -z "$maker" ]; then
  here=$(cd "$(dirname "$0")/.." && pwd)
  for candidate in "$here"/build/*/bin/corvane-make-recording; do
    if [ -x "$candidate" ]; then maker=$candidate; break; fi
  done
  [ -n "$maker" ] || maker=$(command -v corvane-make-recording || true)
fi
[ -n "$maker" ] && [ -x "$maker" ] ||
  die "corvane-make-recording not found: build it (target corvane-make-recording) or give --maker"

mkdir -p "$out_dir"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
# Constant bit rate, so that nearly every frame carries a PTS and the recordings decode
# without a warning; one encoder thread, so that a set is the same bytes every time.
if [ "$codec" = h264 ]; then
  video_codec=(-c:v libx264 -threads 1 -pix_fmt yuv420p -profile:v main -bf 2 -g 25
               -b:v 1M -maxrate 1M -bufsize 1M)
elif [ "$codec" = h265 ]; then
  # pools=none and one frame thread: x265 makes the same bytes every time only single-threaded.
  video_codec=(-c:v libx265 -pix_fmt yuv420p -b:v 1M
               -x265-params bframes=2:keyint=25:frame-threads=1:pools=none:log-level=error)
else
  video_codec=(-c:v mpeg2video -g 12 -bf 2 -b:v 3M -minrate 3M -maxrate 3M -bufsize 1835k)
fi
audio_in=()
audio_codec=()
if ((audio)); then
  audio_in=(-f lavfi -i sine=frequency=1000:sample_rate=48000)
  audio_codec=(-c:a mp2 -b:a 128k)
fi

start_epoch=$(date -u -d "${start:0:8} ${start:9:2}:${start:11:2}:${start:13:2}" +%s)
for ((i = 0; i < count; i++)); do
  stamp=$(date -u -d "@$((start_epoch + i * seconds))" +%Y%m%d_%H%M%S)
  name="${camera}_${stamp}.mp4"
  first=$((i * seconds * fps))
  if [ -f "$font" ]; then
    source="testsrc2=size=320x240:rate=$fps,drawtext=fontfile=$font"
    source+=":text='$camera %{eif\\:n+$first\\:d}':x=8:y=h-th-8:fontsize=28:fontcolor=white"
    source+=":box=1:boxcolor=black"
  else
    source="testsrc=size=320x240:rate=$fps"  # draws its own counter
  fi
  ffmpeg -nostdin -y -v error -f lavfi -i "$source" "${audio_in[@]}" -t "$seconds" \
    "${video_codec[@]}" "${audio_codec[@]}" -f vob "$tmp/stream.mpg"
  "$maker" --start-time "$stamp" "$tmp/stream.mpg" "$out_dir/$name"
  echo "$out_dir/$name"
done
