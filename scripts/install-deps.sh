#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the samples need, when missing.
# With --windows also the MinGW-w64 cross compiler and wine, for the Windows build and tests.
set -euo pipefail
packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev libgl-dev fonts-dejavu-core
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  ffmpeg hyperfine
  libssl-dev
  xvfb xauth imagemagick
  librsvg2-bin desktop-file-utils poppler-utils
  chromium nodejs
  dpkg-dev lintian help2man appstream man-db
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
)
# The machine's Node.js may bring its own npm; Debian's npm is needed only where none is there.
command -v npm >/dev/null || packages+=(npm)
if [ "${1:-}" = "--windows" ]; then
  packages+=(g++-mingw-w64-x86-64-posix wine wine64 fonts-wine x11-utils wixl msitools icoutils)
fi
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  # Another apt-get (a fresh machine's own updates) may hold the package manager's locks:
  # wait for them rather than fail. apt waits for the dpkg lock itself; the lists lock of
  # an update is retried here.
  apt=("${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900)
  for try in $(seq 1 90); do
    "${apt[@]}" update -qq && break
    [ "$try" -lt 90 ] || exit 1
    echo "apt-get update failed (the package lists may be locked); trying again in 10 s"
    sleep 10
  done
  DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi
# The browser tests drive the system's Chromium through puppeteer-core, installed from its lock file.
"$(dirname "$0")/../tests/browser/setup.sh"
