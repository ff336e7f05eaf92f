#!/usr/bin/env bash
# Builds the Debian package corvane-files_VERSION_ARCH.deb in build/deb (cpack -G DEB over the
# package layout, packaging/deb.cmake) and checks it with lintian, which must report no error.
# Prints the package's path as its last line.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${CORVANE_DEB_BUILD:-build/deb}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$dir" -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_WERROR=ON \
  -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCH=OFF -DCORVANE_DEB_LAYOUT=ON \
  -DCMAKE_INSTALL_PREFIX=/usr "${launcher[@]}" >/dev/null
cmake --build "$dir"
rm -f "$dir"/corvane-files_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
deb=$(ls "$dir"/corvane-files_*.deb)
# Errors fail the build; warnings are shown.
lintian --no-tag-display-limit "$deb" | tee "$dir/lintian.txt" >&2 || true
if grep -q '^E:' "$dir/lintian.txt"; then
  echo "lintian reports errors in $deb" >&2
  exit 1
fi
echo "$deb"
