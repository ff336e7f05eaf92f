# Shared by the Windows scripts (sourced, not run): where the Qt kit for Windows is, and the
# wine set-up the tests and the end-to-end join run under.

# win_find_kit NAME TARBALL PROBE TOP DEST: a kit for MinGW-w64, taken from $NAME (the tarball
# or an unpacked prefix), else from a toolchains folder beside this checkout; a tarball is
# unpacked once into DEST (again when it is newer). PROBE is a file every prefix of the kit
# holds, TOP the tarball's top folder. Sets win_kit_prefix, empty when there is no kit.
win_find_kit() {
  local name=$1 tarball=$2 probe=$3 top=$4 dest=$5 root candidates=() c
  win_kit_prefix=""
  root=$(pwd)
  [ -n "${!name:-}" ] && candidates+=("${!name}")
  candidates+=("$root/../shared/toolchains/$tarball" "$root/../../shared/toolchains/$tarball"
    "/work/shared/toolchains/$tarball")
  for c in "${candidates[@]}"; do
    if [ -d "$c" ] && [ -f "$c/$probe" ]; then
      win_kit_prefix=$(cd "$c" && pwd)
      return 0
    fi
    if [ -f "$c" ]; then
      if [ ! -f "$dest/$top/$probe" ] || [ "$c" -nt "$dest/.unpacked" ]; then
        echo "Unpacking $tarball from $c"
        rm -rf "$dest" && mkdir -p "$dest"
        tar -xJf "$c" -C "$dest"
        touch "$dest/.unpacked"
      fi
      win_kit_prefix=$(cd "$dest/$top" && pwd)
      return 0
    fi
  done
}

# The Qt 6 kit for MinGW-w64 (qt6.4.2-mingw-w64-x86_64.tar.xz, top folder qt6/), from
# $CORVANE_WIN_QT_KIT or the toolchains folder, unpacked into build/win-kit. Sets
# win_qt_prefix, or leaves it empty and says how to get Qt when there is no kit.
win_find_qt_kit() {
  win_find_kit CORVANE_WIN_QT_KIT qt6.4.2-mingw-w64-x86_64.tar.xz lib/cmake/Qt6/Qt6Config.cmake \
    qt6 build/win-kit
  win_qt_prefix=$win_kit_prefix
  [ -n "$win_qt_prefix" ] && return 0
  cat <<'MSG'
No Qt kit for Windows was found, so the window (corvane-files.exe) and its tests are not
built for Windows; the library, the command line and their tests are. To build the window,
set CORVANE_WIN_QT_KIT to qt6.4.2-mingw-w64-x86_64.tar.xz (Qt 6 cross-built with Debian's
MinGW-w64; the Windows section of README.md says how to make one) or to an unpacked Qt prefix for MinGW.
MSG
  return 0
}

# FFmpeg 5.1 for MinGW-w64 (ffmpeg5.1.9-mingw-w64-x86_64.tar.xz, top folder ffmpeg/: the four
# DLLs, their import libraries and relocatable pkg-config files), which the MP4 export links:
# from $CORVANE_WIN_FFMPEG_KIT or the toolchains folder, unpacked into build/win-kit-ffmpeg.
# Sets win_ffmpeg_prefix and points pkg-config at the kit alone.
win_find_ffmpeg_kit() {
  win_find_kit CORVANE_WIN_FFMPEG_KIT ffmpeg5.1.9-mingw-w64-x86_64.tar.xz \
    lib/pkgconfig/libavformat.pc ffmpeg build/win-kit-ffmpeg
  win_ffmpeg_prefix=$win_kit_prefix
  if [ -z "$win_ffmpeg_prefix" ]; then
    echo "No FFmpeg kit for Windows: set CORVANE_WIN_FFMPEG_KIT to ffmpeg5.1.9-mingw-w64-x86_64.tar.xz" >&2
    return 1
  fi
  export PKG_CONFIG_LIBDIR="$win_ffmpeg_prefix/lib/pkgconfig"
  export PKG_CONFIG_PATH=""
}

# The four FFmpeg DLLs the programs need beside them.
win_ffmpeg_dlls() {
  ls "$win_ffmpeg_prefix"/bin/avformat-*.dll "$win_ffmpeg_prefix"/bin/avcodec-*.dll     "$win_ffmpeg_prefix"/bin/avutil-*.dll "$win_ffmpeg_prefix"/bin/swresample-*.dll
}

# Configures and builds build/win (RelWithDebInfo is not useful under wine; Release is what
# ships). Extra arguments go to CMake.
win_configure_and_build() {
  local ui=OFF
  [ -n "$win_qt_prefix" ] && ui=ON
  win_find_ffmpeg_kit
  # ccache where the machine has it: a rebuild after a small change then costs little.
  local launcher=()
  command -v ccache >/dev/null &&
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  cmake -S . -B build/win -G Ninja -Wno-dev -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=Release -DCORVANE_WERROR=ON -DCORVANE_BUILD_BENCH=OFF \
    -DCORVANE_BUILD_UI=$ui -DCORVANE_WIN_QT_PREFIX="$win_qt_prefix" "${launcher[@]}" "$@" >/dev/null
  cmake --build build/win
}

# The GCC runtime DLLs the Qt DLLs and plugins (and the thread library) need beside them.
win_runtime_dlls() {
  local gcc_dir
  gcc_dir=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
  echo "$gcc_dir/libstdc++-6.dll" "$gcc_dir/libgcc_s_seh-1.dll" \
    "$(x86_64-w64-mingw32-g++-posix -print-file-name=libwinpthread-1.dll)"
}

# A wine prefix of the build's own and a persistent wine server, so that each test program
# starts in a fraction of a second; the DLLs are found through WINEPATH.
win_start_wine() {
  export WINEPREFIX="$PWD/build/win/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  local dirs=() d
  for d in $(win_runtime_dlls); do dirs+=("$(dirname "$d")"); done
  [ -n "$win_qt_prefix" ] && dirs+=("$win_qt_prefix/bin")
  [ -n "${win_ffmpeg_prefix:-}" ] || win_find_ffmpeg_kit
  dirs+=("$win_ffmpeg_prefix/bin")
  WINEPATH=$(IFS=';'; echo "${dirs[*]}")
  export WINEPATH
  [ -n "$win_qt_prefix" ] && export QT_PLUGIN_PATH="$win_qt_prefix/plugins"
  # The prefix made or brought up to date first (a server cannot start without it), then,
  # once the server wineboot started has ended, one that stays until killed.
  [ -d "$WINEPREFIX/drive_c" ] || echo "Making the wine prefix (once per build folder)"
  wineboot -u >/dev/null 2>&1 || true
  wineserver -w
  wineserver -p
  # The first program on a new server starts wine's background services, which inherit its
  # output: started under CTest they would hold CTest's pipe open, and CTest would wait for
  # them until its time-out. Started here, they hold /dev/null.
  wine cmd /c exit >/dev/null 2>&1 </dev/null || true
  trap 'wineserver -k 2>/dev/null || true' EXIT
}

# README.txt for one form, portable or installed: packaging/README.txt without the other
# form's [form] ... [/form] blocks.
win_readme() {
  local other=portable
  [ "$1" = portable ] && other=installed
  sed "/^\[$other\]\$/,/^\[\/$other\]\$/d; /^\[\/\?$1\]\$/d" packaging/README.txt
}

# The licence texts of the libraries that ship, with the notice of what they cover and where
# their sources are, into the folder $1 (Windows line ends).
win_licence_texts() {
  mkdir -p "$1"
  local t=/usr/share/common-licenses
  crlf packaging/licenses-notice.txt "$1/NOTICE.txt"
  crlf "$t/LGPL-3" "$1/LGPL-3.0.txt"
  crlf "$t/GPL-3" "$1/GPL-3.0.txt"
  crlf "$t/LGPL-2.1" "$1/LGPL-2.1.txt"
  # The exception's own text, as the cross compiler's copyright file quotes it.
  sed -n '/^GCC RUNTIME LIBRARY EXCEPTION$/,/^presumption that third-party software/p;' \
    /usr/share/doc/gcc-mingw-w64-base/copyright | sed '$a\
requirements of the license of GCC.' | crlf /dev/stdin "$1/GCC-exception-3.1.txt"
  crlf /usr/share/doc/mingw-w64-x86-64-dev/copyright "$1/MinGW-w64-runtime.txt"
}

# Text files with Windows line ends, so that Notepad of any age shows them as written.
crlf() { sed 's/\r$//; s/$/\r/' "$1" >"$2"; }

# win_make_msi VERSION OUT: the installer of build/win/msi/CorvaneFiles (every file listed by
# wixl-heat) under Program Files, with the dialogs of packaging/msi-ui.
win_make_msi() {
  local version=$1 out=$2 files=build/win/msi/files.wxs
  (cd build/win/msi && find CorvaneFiles -type f | sort |
    wixl-heat -p CorvaneFiles/ --directory-ref INSTALLDIR --component-group ReleaseFiles \
      --var var.SourceDir --win64) >"$files"
  # One product code per version, from its number: every build of a version is the same
  # product (so its MSI removes any build of it), and a newer version replaces it
  # (MajorUpgrade).
  local hash product_code
  hash=$(printf 'Corvane Files %s' "${version%.0}" | sha1sum)
  product_code=$(echo "${hash:0:8}-${hash:8:4}-5${hash:13:3}-a${hash:17:3}-${hash:20:12}" | tr a-f A-F)
  wixl -a x64 -D Version="$version" -D ProductCode="$product_code" \
    -D SourceDir=build/win/msi/CorvaneFiles -D SettingsFile=build/win/release/CorvaneFiles/corvane-files.ini \
    -D Win64=yes -D IconFile=build/win/icons/corvane-files.ico \
    -o "$out" packaging/corvane-files.wxs "$files"
  # wixl writes no dialogs: the UI's tables are added to the MSI, and the dialogs to the
  # sequence a double-click runs (an install with /qn runs none of them).
  local idt
  for idt in packaging/msi-ui/*.idt; do msibuild "$out" -i "$idt"; done
  local row
  while IFS='|' read -r table columns values; do
    [ -n "$table" ] && msibuild "$out" -q "INSERT INTO \`$table\` ($columns) VALUES ($values)"
  done <packaging/msi-ui/rows.txt
  # The settings file is the user's: never overwritten (NeverOverwrite, 128) by an upgrade, a
  # repair or a reinstall, and kept (Permanent, 16) when the earlier version is removed by an
  # upgrade. wixl writes neither attribute.
  msibuild "$out" -q "UPDATE \`Component\` SET \`Attributes\` = 400 WHERE \`Component\` = 'SettingsFile'"
}
