#!/usr/bin/env bash
# Takes the README's picture of the window during a run: builds, makes sample recordings in a
# temporary folder, and runs corvane-files-shot under a virtual X display (Xvfb).
# Usage: scripts/screenshot.sh [OUT.png]   (default docs/window-during-run.png)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/window-during-run.png}
scripts/install-deps.sh
cmake -S . -B build/app -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_BUILD_TESTS=OFF \
  -DCORVANE_BUILD_BENCH=OFF >/dev/null
cmake --build build/app --target corvane-files-shot corvane-make-recording
# A fixed folder, so the paths in the picture read plainly.
work=/tmp/corvane-demo
rm -rf "$work"
trap 'rm -rf "$work"' EXIT
tools/make_samples.sh "$work/samples" --maker build/app/bin/corvane-make-recording >/dev/null
mkdir -p "$(dirname "$out")"
xvfb-run -a -s "-screen 0 1024x768x24" \
  build/app/bin/corvane-files-shot "$out" "$work/_Backup_" "$work"/samples/*.mp4
