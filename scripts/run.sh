#!/usr/bin/env bash
# Builds the program, makes sample recordings if there are none, and starts the window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/app -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_BUILD_TESTS=OFF \
  -DCORVANE_BUILD_BENCH=OFF >/dev/null
cmake --build build/app

# Recordings to try the program on: samples/ (kept out of version control).
if ! compgen -G "samples/*.mp4" >/dev/null; then
  echo "Making sample recordings in samples/ ..."
  tools/make_samples.sh samples --maker build/app/bin/corvane-make-recording
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "The program is built, but this machine has no display to show its window on"
  echo "(neither DISPLAY nor WAYLAND_DISPLAY is set). Run it on a desktop, or under a"
  echo "virtual display:  xvfb-run ./scripts/run.sh"
  exit 1
fi
echo "Sample recordings are in $(pwd)/samples; joined files go to the chosen Backup Path."
exec build/app/bin/corvane-files
