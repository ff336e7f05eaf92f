#!/usr/bin/env bash
# The Windows stage of the tests: cross-builds the Windows programs and their tests
# (scripts/win-build.sh), runs the test programs under wine on a virtual display, checks that
# the zipped release's window comes up, and joins sample recordings with corvane-join.exe
# under wine: the result must be byte for byte the Linux join of the same recordings, and
# ffprobe (on the Linux side: a Windows program cannot wait for a Linux one) checks it.
# Usage: scripts/win-test.sh [LINUX_BIN]   (LINUX_BIN holds the Linux corvane-join and
# corvane-make-recording; default build/test/bin). Runs itself under xvfb-run when there is
# no display.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${CORVANE_WIN_DISPLAY_SET:-}" ]; then
  export CORVANE_WIN_DISPLAY_SET=1
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi
linux_bin=$(cd "${1:-build/test/bin}" && pwd)
scripts/win-build.sh
source scripts/win-common.sh
win_find_qt_kit >/dev/null
win_start_wine
export QT_QPA_PLATFORM=offscreen

echo "== Windows tests under wine"
# Now and then wine fails to start a program at all: it ends within ~20 ms having printed
# nothing, before main, which says nothing of the test. Such a test, and only such a test,
# gets one more try; a test that printed anything and failed has failed.
if ! (cd build/win && ctest --output-on-failure --timeout 600 -j1); then
  unstarted=$(scripts/ctest-unstarted.sh build/win/Testing/Temporary)
  echo "Never reached main (no output at all), so tried once more: tests $unstarted"
  (cd build/win && ctest --output-on-failure --timeout 600 -j1 -I "0,0,0,$unstarted")
fi

echo "== Ctrl-C as a console event (ctest gives the programs no console; script(1) does)"
rm -f build/win/ctrl-c.xml
script -qec "wine build/win/bin/join_command_tests.exe --gtest_filter='*CtrlC*' \
  --gtest_output=xml:build/win/ctrl-c.xml" /dev/null >/dev/null
# Passed, not skipped: the one test ran to its end with no failure.
if ! grep -q 'result="completed"' build/win/ctrl-c.xml ||
  ! grep -q ' failures="0"' build/win/ctrl-c.xml; then
  echo "JoinCommand.CtrlCOnceStopsAfterTheRecordingInHand did not pass with a console" >&2
  exit 1
fi
echo "JoinCommand.CtrlCOnceStopsAfterTheRecordingInHand: passed"

echo "== the window's default font on wine's display (ctest runs the window's tests offscreen)"
font_log=$PWD/build/win/default-font.log
rm -f "$font_log"
env -u QT_QPA_PLATFORM wine build/win/bin/window_test.exe -platform windows \
  -o "$(winepath -w "$font_log"),txt" defaultFontIsSans >/dev/null 2>&1 </dev/null || true
grep -q '^PASS   : WindowTest::defaultFontIsSans()' "$font_log" || {
  echo "message boxes and the file dialog would not draw in a sans face:" >&2
  cat "$font_log" >&2 || true
  exit 1
}
echo "WindowTest::defaultFontIsSans: passed (a sans face on wine's display)"

echo "== the zipped release under wine"
check=$(mktemp -d)
trap 'wineserver -k 2>/dev/null || true; rm -rf "$check"' EXIT
(cd "$check" && cmake -E tar xf "$OLDPWD/build/win/CorvaneFiles-windows-x86_64.zip")
app="$check/CorvaneFiles"
# Only the release folder's own DLLs: no WINEPATH, no plugin path from the kit.
run_release() { env -u WINEPATH -u QT_PLUGIN_PATH -u QT_QPA_PLATFORM "$@"; }
run_release wine "$app/corvane-join.exe" --help >/dev/null
echo "corvane-join.exe --help: ok"
# window_comes_up EXE: starts the window and waits up to 60 s for it on the display.
window_comes_up() {
  run_release wine "$1" &
  local pid=$! up=""
  for _ in $(seq 1 60); do
    if xwininfo -root -tree 2>/dev/null | grep -q '"Corvane Files'; then up=1; break; fi
    sleep 1
  done
  # Ended as Windows ends it: killing the wine launcher would leave the program running
  # under the persistent server, holding its files.
  wine taskkill /f /im "$(basename "$1")" >/dev/null 2>&1 || true
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  [ -n "$up" ] || { echo "$1: the window did not come up within 60 s" >&2; exit 1; }
  echo "$(basename "$1"): its window came up"
}
if [ -f "$app/corvane-files.exe" ]; then window_comes_up "$app/corvane-files.exe"; fi
# The icon and version information in the programs' resources (14: icon group, 16: version).
for exe in "$app"/corvane-*.exe; do
  resources=$(wrestool -l "$exe")
  if ! grep -q 'type=14' <<<"$resources" || ! grep -q 'type=16' <<<"$resources"; then
    echo "$(basename "$exe") carries no icon or no version information" >&2
    exit 1
  fi
done
echo "the programs carry the icon and version information"
# The application manifest (24) of each program, with what it must declare.
check_manifests() {
  local exe manifest
  for exe in "$1"/corvane-*.exe; do
    manifest=$(wrestool -x --raw --type=24 --name=1 "$exe")
    for part in 'supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"' \
      '<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true<' \
      '>PerMonitorV2' 'requestedExecutionLevel level="asInvoker"'; do
      grep -qF "$part" <<<"$manifest" || {
        echo "$exe: its manifest lacks $part" >&2
        exit 1
      }
    done
  done
}
check_manifests "$app"
echo "the programs carry their manifest (Windows 10 and 11, long paths, per-monitor DPI)"
licence_texts=(NOTICE.txt LGPL-3.0.txt GPL-3.0.txt LGPL-2.1.txt GCC-exception-3.1.txt MinGW-w64-runtime.txt)
check_texts() {
  local text
  for text in corvane-files.ini README.txt LICENSE.txt "${licence_texts[@]/#/licenses/}"; do
    [ -s "$1/$text" ] || { echo "$1 holds no $text" >&2; exit 1; }
    grep -q $'\r$' "$1/$text" || { echo "$text has no Windows line ends" >&2; exit 1; }
  done
}
check_texts "$app"
grep -q 'This folder is the portable form' "$app/README.txt" ||
  { echo "the zip's README.txt does not say it is the portable form" >&2; exit 1; }
echo "the zip holds the licence texts and the portable form's README.txt"
# The download sizes README.md states, to the nearest megabyte of the build's.
for download in build/win/CorvaneFiles-windows-x86_64.zip build/win/CorvaneFiles-*-x86_64.msi; do
  kind=${download##*.}
  stated=$(grep -o "^| \`CorvaneFiles-[^|]*\.$kind\` | about [0-9]* MB" README.md | grep -o '[0-9]* MB$' | cut -d' ' -f1)
  actual=$(($(stat -c %s "$download") / 1000000))
  if [ -z "$stated" ] || [ $((actual - stated)) -gt 1 ] || [ $((stated - actual)) -gt 1 ]; then
    echo "README.md gives the $kind as about ${stated:-?} MB; the build's is $actual MB" >&2
    exit 1
  fi
done
echo "README.md's download sizes are the build's"

echo "== corvane-join.exe under wine joins byte for byte as on Linux"
e2e=build/win/e2e
rm -rf "$e2e" && mkdir -p "$e2e"
export LC_ALL=C.UTF-8  # wine turns the arguments into UTF-16 by the locale's encoding
for set in mpeg2 h264; do
  extra=()
  [ "$set" = h264 ] && extra=(--h264)
  in="$e2e/$set"
  tools/make_samples.sh "$in" --count 3 --seconds 2 --camera "Kämera_$set" "${extra[@]}" \
    --maker "$linux_bin/corvane-make-recording" >/dev/null
  # A Cyrillic and a Japanese name too: the join order is name order on both sides.
  mv "$in/Kämera_${set}_20240315_120002.mp4" "$in/Камера_${set}_20240315_120002.mp4"
  mv "$in/Kämera_${set}_20240315_120004.mp4" "$in/カメラ_${set}_20240315_120004.mp4"
  "$linux_bin/corvane-join" --quiet --mp4 -o "$e2e/linux-$set" "$in"/*.mp4
  wine_args=()
  for f in "$in"/*.mp4; do wine_args+=("$(winepath -w "$f")"); done
  run_release wine "$app/corvane-join.exe" --quiet --mp4 -o "$(winepath -w "$e2e")\\windows-$set" \
    "${wine_args[@]}"
  cmp "$e2e/linux-$set.mp4" "$e2e/windows-$set.mp4"
  # The standard MP4 beside it: the same streams and the same pictures as the Linux one.
  for side in linux windows; do
    mp4="$e2e/$side-$set (MP4).mp4"
    ffprobe -v error -show_entries stream=codec_type,codec_name,width,height,sample_rate,channels \
      -of compact "$mp4" >"$e2e/$side-$set.streams"
    ffmpeg -v error -i "$mp4" -map 0:v:0 -f framemd5 - | grep -v '^#' | cut -d, -f6 >"$e2e/$side-$set.md5"
  done
  cmp "$e2e/linux-$set.streams" "$e2e/windows-$set.streams"
  cmp "$e2e/linux-$set.md5" "$e2e/windows-$set.md5"
  [ -s "$e2e/windows-$set.md5" ] || { echo "no picture decoded from the Windows MP4" >&2; exit 1; }
  echo "$set: the Windows MP4 has the Linux MP4's streams and pictures"
  scripts/check-joined.sh "$e2e/windows-$set.mp4" "$in"/*.mp4
  echo "$set: byte-identical to the Linux join; ffprobe checks passed"
done
echo "== corvane-join.exe on a console: names shown as text, a wildcard expanded by the program"
# script(1) gives the program a console; the pattern reaches it unexpanded, as cmd passes it.
console_out=$(script -qec "$(printf '%q ' env -u WINEPATH -u QT_PLUGIN_PATH wine \
  "$app/corvane-join.exe" --check -o "$(winepath -w "$e2e")\\console" \
  "$(winepath -w "$e2e/mpeg2")\\*.mp4")" /dev/null)
for name in Kämera_mpeg2 Камера_mpeg2 カメラ_mpeg2 "The join would start."; do
  grep -qF "$name" <<<"$console_out" || {
    echo "the console did not show \"$name\":" >&2
    echo "$console_out" >&2
    exit 1
  }
done
echo "the console shows the names in three scripts; *.mp4 found the three recordings"

echo "== the installer under wine: silent install, the window, a join, silent uninstall"
msi=$(ls build/win/CorvaneFiles-*-x86_64.msi)
msi_w=$(winepath -w "$msi")
installed="$WINEPREFIX/drive_c/Program Files/Corvane Files"
# The shortcut of a per-machine install: Windows puts it in the common Start menu; wine's
# msiexec in the user's.
start_menus=("$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
  "$WINEPREFIX/drive_c/users/${USER:-$(id -un)}/AppData/Roaming/Microsoft/Windows/Start Menu/Programs")
shortcut_made() { [ -f "${start_menus[0]}/Corvane Files.lnk" ] || [ -f "${start_menus[1]}/Corvane Files.lnk" ]; }
# Whatever an earlier run left in this prefix goes first.
wine msiexec /x "$msi_w" /qn >/dev/null 2>&1 || true
rm -rf "$installed"
# Opened as a double-click opens it, the MSI shows its first dialog (then it is closed).
wine msiexec /i "$msi_w" >/dev/null 2>&1 &
ui_pid=$! ui=""
for _ in $(seq 1 60); do
  if xwininfo -root -tree 2>/dev/null | grep -q '"Corvane Files Setup"'; then ui=1; break; fi
  sleep 1
done
wine taskkill /f /im msiexec.exe >/dev/null 2>&1 || true
kill "$ui_pid" 2>/dev/null || true
wait "$ui_pid" 2>/dev/null || true
[ -n "$ui" ] || { echo "the MSI opened without /qn showed no dialog within 60 s" >&2; exit 1; }
echo "opened as a double-click opens it, the MSI shows its dialog"
wine msiexec /i "$msi_w" /qn
[ -f "$installed/corvane-join.exe" ] || { echo "the MSI installed nothing in $installed" >&2; exit 1; }
check_manifests "$installed"
check_texts "$installed"
if grep -q 'portable form\|nothing is installed' "$installed/README.txt"; then
  echo "the installed README.txt speaks of the portable form" >&2
  exit 1
fi
[ ! -e "$installed/corvane-make-recording.exe" ] ||
  { echo "the MSI installed the recording maker" >&2; exit 1; }
echo "installed: the licence texts, the installed form's README.txt, no recording maker"
# The settings file is the user's: a repair (as the dialog's Repair asks it), a reinstall of
# every file and an upgrade to a newer version each keep an edit; a repair puts back a
# program file that went missing.
edited=build/win/edited-settings.ini
printf '; mine\r\n[Run]\r\nPauseMs=0\r\n' >"$edited"
cp "$edited" "$installed/corvane-files.ini"
rm "$installed/corvane-join.exe"
win_make_msi 0.1.999.0 build/win/upgrade.msi  # the same files as a newer version
for step in "repair|$msi_w|REINSTALL=ALL REINSTALLMODE=ecmus" \
  "reinstall|$msi_w|REINSTALL=ALL REINSTALLMODE=vamus" \
  "upgrade|$(winepath -w build/win/upgrade.msi)|"; do
  IFS='|' read -r what package properties <<<"$step"
  # shellcheck disable=SC2086  # the properties are words of their own
  wine msiexec /i "$package" /qn $properties
  cmp -s "$edited" "$installed/corvane-files.ini" ||
    { echo "the $what overwrote the edited settings file" >&2; exit 1; }
  [ -f "$installed/corvane-join.exe" ] || { echo "after the $what corvane-join.exe is missing" >&2; exit 1; }
done
versions=$(wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null |
  grep -c 'DisplayName.*Corvane Files' || true)
[ "$versions" = 1 ] || { echo "after the upgrade $versions uninstall entries" >&2; exit 1; }
echo "a repair, a reinstall and an upgrade kept the edited settings file; one uninstall entry"
msi_w=$(winepath -w build/win/upgrade.msi)
shortcut_made || { echo "the MSI made no Start-menu shortcut" >&2; exit 1; }
wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null |
  grep -q 'Corvane Files' || { echo "no uninstall entry for Corvane Files" >&2; exit 1; }
echo "installed into Program Files, with a Start-menu shortcut and an uninstall entry"
# The window the zip holds is installed too.
if [ -f "$app/corvane-files.exe" ]; then
  [ -f "$installed/corvane-files.exe" ] || { echo "the MSI installed no corvane-files.exe" >&2; exit 1; }
  window_comes_up "$installed/corvane-files.exe"
fi
wine_args=()
for f in "$e2e/mpeg2"/*.mp4; do wine_args+=("$(winepath -w "$f")"); done
run_release wine "$installed/corvane-join.exe" --quiet --mp4 -o "$(winepath -w "$e2e")\\installed" \
  "${wine_args[@]}"
cmp "$e2e/linux-mpeg2.mp4" "$e2e/installed.mp4"
# The MSI brings FFmpeg's DLLs: the installed program made the MP4 with them.
ffmpeg -v error -i "$e2e/installed (MP4).mp4" -map 0:v:0 -f framemd5 - | grep -v '^#' | cut -d, -f6 |
  cmp - "$e2e/linux-mpeg2.md5"
echo "the installed corvane-join.exe joins byte for byte as on Linux, and its MP4 has the same pictures"
wine msiexec /x "$msi_w" /qn
# The user's settings file stays, and with it the folder; nothing else.
[ -f "$installed/corvane-files.ini" ] ||
  { echo "the uninstall removed the user's settings file" >&2; exit 1; }
left=""
for f in "$installed"/* "$installed"/.[!.]*; do
  [ -e "$f" ] && [ "$f" != "$installed/corvane-files.ini" ] && left+=" $f"
done
shortcut_made && left+=" the Start-menu shortcut"
wine reg query 'HKLM\Software\Corvane Files' >/dev/null 2>&1 && left+=" HKLM\Software\Corvane Files"
[ -z "$left" ] || { echo "the uninstall left:$left" >&2; exit 1; }
echo "uninstalled, leaving nothing behind but the user's settings file"
rm -rf "$installed"
echo "== Windows stage passed"
