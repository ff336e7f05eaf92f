#!/usr/bin/env bash
# The README's picture of a standard MP4 playing: three H.264 recordings with sound joined with
# --mp4, played in Debian's Chromium (headless, through tests/browser's puppeteer-core) and
# paused five seconds in, into docs/mp4-in-chromium.png.
#   scripts/mp4-picture.sh [BIN_DIR]     (default build/dev/bin)
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${1:-build/dev/bin}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tools/make_samples.sh "$work/rec" --h264 --count 3 --seconds 4 \
  --maker "$bin/corvane-make-recording" >/dev/null
"$bin/corvane-join" --quiet --mp4 -o "$work/20240315.mp4" "$work"/rec/*.mp4
tests/browser/setup.sh
node tests/browser/mp4_picture.mjs "$work/20240315 (MP4).mp4" 5.2 docs/mp4-in-chromium.png
echo "docs/mp4-in-chromium.png"
