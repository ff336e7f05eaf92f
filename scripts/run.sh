#!/usr/bin/env bash
# Builds the program, makes sample recordings if there are none, and starts the window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/app -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_BUILD_TESTS=OFF \
  -DCORVANE_BUILD_BENCH=OFF >/dev/null
cmake --build build/app
if [ ! -x build/app/bin/corvane-files ]; then
  echo "The program is built; its window is not part of this build yet."
  exit 0
fi
exec build/app/bin/corvane-files
