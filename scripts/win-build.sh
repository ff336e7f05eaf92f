#!/usr/bin/env bash
# Cross-builds the Windows programs on Debian with MinGW-w64 and packs the release folder:
# build/win/release/CorvaneFiles (the window, the command line, the recording maker, the
# playback and platform libraries, the settings file, README.txt, the licence and the licence
# texts of the libraries that ship (licenses\), the Qt, FFmpeg and GCC runtime DLLs and the Qt
# plugins, all stripped), zipped as build/win/CorvaneFiles-windows-x86_64.zip, and the
# installer build/win/CorvaneFiles-*.msi (made from build/win/msi/CorvaneFiles).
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
  "$bin"/libcorvane_platform.dll "$release"/
crlf "$bin"/corvane-files.ini "$release"/corvane-files.ini
win_readme portable | crlf /dev/stdin "$release"/README.txt
crlf LICENSE "$release"/LICENSE.txt
win_licence_texts "$release/licenses"
cp $(win_runtime_dlls) "$release"/
# FFmpeg's libraries (LGPL 2.1 or later) for the MP4 export.
cp $(win_ffmpeg_dlls) "$release"/
if [ -n "$win_qt_prefix" ]; then
  cp "$bin"/corvane-files.exe "$release"/
  for dll in Qt6Core Qt6Gui Qt6Widgets; do cp "$win_qt_prefix/bin/$dll.dll" "$release"/; done
  mkdir -p "$release/platforms" "$release/styles"
  cp "$win_qt_prefix/plugins/platforms/qwindows.dll" "$release/platforms/"
  cp "$win_qt_prefix/plugins/styles/qwindowsvistastyle.dll" "$release/styles/"
else
  echo "The release folder holds no window (no Qt kit for Windows, see above)."
fi
# No debug sections in what ships (the compiler's libstdc++ carries ~22 MB of them).
find "$release" -name '*.exe' -o -name '*.dll' | xargs x86_64-w64-mingw32-strip --strip-unneeded

(cd build/win/release && rm -f ../CorvaneFiles-windows-x86_64.zip &&
  cmake -E tar cf ../CorvaneFiles-windows-x86_64.zip --format=zip CorvaneFiles)
# The installer: the release folder's files under Program Files, but the recording maker (a
# developer's tool), with the installed form's README.txt; the settings file is its own
# component in corvane-files.wxs.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/win/CMakeCache.txt)
msi=build/win/CorvaneFiles-$version-x86_64.msi
rm -rf build/win/msi && mkdir -p build/win/msi
cp -r "$release" build/win/msi/CorvaneFiles
rm build/win/msi/CorvaneFiles/corvane-make-recording.exe build/win/msi/CorvaneFiles/corvane-files.ini
win_readme installed | crlf /dev/stdin build/win/msi/CorvaneFiles/README.txt
rm -f build/win/CorvaneFiles-*-x86_64.msi
win_make_msi "$version.0" "$msi"
echo "Release folder: build/win/release/CorvaneFiles"
echo "Zipped: build/win/CorvaneFiles-windows-x86_64.zip"
echo "Installer: $msi"
# The download sizes README.md states (scripts/win-test.sh holds them to these).
du -k build/win/CorvaneFiles-windows-x86_64.zip "$msi" | awk '{printf "%s: %.1f MB\n", $2, $1 * 1024 / 1e6}'

