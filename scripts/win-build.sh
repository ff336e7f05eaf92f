#!/usr/bin/env bash
# Cross-builds the Windows programs on Debian with MinGW-w64 and packs the release folder:
# build/win/release/CorvaneFiles (the window, the command line, the recording maker, the
# playback and platform libraries, the settings file, README.txt and the licence, the Qt and
# GCC runtime DLLs and the Qt plugins, all stripped), zipped as
# build/win/CorvaneFiles-windows-x86_64.zip, and the installer build/win/CorvaneFiles-*.msi.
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
# Text files with Windows line ends, so that Notepad of any age shows them as written.
crlf() { sed 's/\r$//; s/$/\r/' "$1" >"$2"; }
crlf "$bin"/corvane-files.ini "$release"/corvane-files.ini
crlf packaging/README.txt "$release"/README.txt
crlf LICENSE "$release"/LICENSE.txt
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
# The installer: every file of the release folder, listed by wixl-heat, under Program Files.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/win/CMakeCache.txt)
msi=build/win/CorvaneFiles-$version-x86_64.msi
mkdir -p build/win/msi
(cd build/win/release && find CorvaneFiles -type f | sort |
  wixl-heat -p CorvaneFiles/ --directory-ref INSTALLDIR --component-group ReleaseFiles \
    --var var.SourceDir --win64) >build/win/msi/files.wxs
# One product code per version, from its number: every build of a version is the same product
# (so its MSI removes any build of it), and a newer version replaces it (MajorUpgrade).
hash=$(printf 'Corvane Files %s' "$version" | sha1sum)
product_code=$(echo "${hash:0:8}-${hash:8:4}-5${hash:13:3}-a${hash:17:3}-${hash:20:12}" | tr a-f A-F)
rm -f build/win/CorvaneFiles-*-x86_64.msi
wixl -a x64 -D Version="$version.0" -D ProductCode="$product_code" -D SourceDir="$release" -D Win64=yes \
  -D IconFile=build/win/icons/corvane-files.ico \
  -o "$msi" packaging/corvane-files.wxs build/win/msi/files.wxs
echo "Release folder: build/win/release/CorvaneFiles"
echo "Zipped: build/win/CorvaneFiles-windows-x86_64.zip"
echo "Installer: $msi"
