#!/usr/bin/env bash
# Cross-builds the Windows programs on Debian with MinGW-w64 and packs the release folder:
# build/win/release/CorvaneFiles (the window, the command line, the recording maker, the
# playback and platform libraries, the settings file, the Qt and GCC runtime DLLs and the Qt
# plugins) and build/win/CorvaneFiles-windows-x86_64.zip.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --windows
source scripts/win-common.sh
win_find_qt_kit
win_configure_and_build

release=build/win/release/CorvaneFiles
rm -rf build/win/release && mkdir -p "$release"
bin=build/win/bin
cp "$bin"/corvane-join.exe "$bin"/corvane-make-recording.exe "$bin"/libplayback.dll \
  "$bin"/libcorvane_platform.dll "$bin"/corvane-files.ini "$release"/
cp $(win_runtime_dlls) "$release"/
if [ -n "$win_qt_prefix" ]; then
  cp "$bin"/corvane-files.exe "$release"/
  for dll in Qt6Core Qt6Gui Qt6Widgets; do cp "$win_qt_prefix/bin/$dll.dll" "$release"/; done
  mkdir -p "$release/platforms" "$release/styles"
  cp "$win_qt_prefix/plugins/platforms/qwindows.dll" "$release/platforms/"
  cp "$win_qt_prefix/plugins/styles/qwindowsvistastyle.dll" "$release/styles/"
else
  echo "The release folder holds no window (no Qt kit for Windows, see above)."
fi
(cd build/win/release && rm -f ../CorvaneFiles-windows-x86_64.zip &&
  cmake -E tar cf ../CorvaneFiles-windows-x86_64.zip --format=zip CorvaneFiles)
echo "Release folder: build/win/release/CorvaneFiles"
echo "Zipped: build/win/CorvaneFiles-windows-x86_64.zip"
