#!/usr/bin/env bash
# Pictures the Windows program's window for the README: builds the release
# (scripts/win-build.sh), unpacks its zip into a scratch folder and starts corvane-files.exe
# under wine on a virtual X display, then takes a picture of its window.
# With --installed it installs the MSI instead and pictures the installed window, with its
# icon on the frame, in wine's own desktop (which draws the frames), then uninstalls it.
# Usage: scripts/win-screenshot.sh [--installed] [OUT.png]
#   (default docs/window-windows.png, with --installed docs/window-windows-installed.png)
set -euo pipefail
cd "$(dirname "$0")/.."
installed=""
if [ "${1:-}" = "--installed" ]; then installed=1; shift; fi
out=$(realpath -m "${1:-docs/window-windows${installed:+-installed}.png}")
if [ -z "${CORVANE_WIN_DISPLAY_SET:-}" ]; then
  export CORVANE_WIN_DISPLAY_SET=1
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" ${installed:+--installed} "$out"
fi
scripts/win-build.sh >/dev/null
source scripts/win-common.sh
win_find_qt_kit >/dev/null
[ -n "$win_qt_prefix" ] || { echo "no Qt kit for Windows: no window to picture" >&2; exit 1; }
export WINEPREFIX="$PWD/build/win/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
scratch=$(mktemp -d)
trap 'wineserver -k 2>/dev/null || true; rm -rf "$scratch"' EXIT
# shoot PATTERN WHAT SECONDS: waits up to 60 s for the top-level window whose line in the
# window tree matches PATTERN (WHAT names it in the error), lets it paint for SECONDS, and
# pictures it into $out.
shoot() {
  local window=""
  for _ in $(seq 1 60); do
    window=$(xwininfo -root -tree 2>/dev/null | awk -v p="$1" '$0 ~ p { print $1; exit }')
    [ -n "$window" ] && break
    sleep 1
  done
  [ -n "$window" ] || { echo "$2 did not come up within 60 s" >&2; exit 1; }
  sleep "$3"
  mkdir -p "$(dirname "$out")"
  import -window "$window" "$out"
  echo "Wrote $out"
}

if [ -n "$installed" ]; then
  msi=$(winepath -w "$(ls build/win/CorvaneFiles-*-x86_64.msi)")
  wine msiexec /i "$msi" /qn
  trap 'wine taskkill /f /im corvane-files.exe >/dev/null 2>&1; wine msiexec /x "$msi" /qn
    wineserver -k 2>/dev/null || true; rm -rf "$scratch"' EXIT
  # A desktop of wine's own draws the window's frame with its icon; the window sits at its
  # designed place (244, 232), so the desktop is large enough to hold all of it.
  wine explorer /desktop=CorvaneShot,920x680 \
    "C:\\Program Files\\Corvane Files\\corvane-files.exe" &
  # 8 s for the window to come up and paint inside it.
  shoot 'CorvaneShot' "wine's desktop" 8
  exit 0
fi
(cd "$scratch" && cmake -E tar xf "$OLDPWD/build/win/CorvaneFiles-windows-x86_64.zip")
wine "$scratch/CorvaneFiles/corvane-files.exe" &
shoot '"Corvane Files' "the window" 3  # 3 s to paint
