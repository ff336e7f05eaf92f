#!/usr/bin/env bash
# Builds everything from this checkout and runs every test: the plain build with warnings as
# errors, the plain code under AddressSanitizer + UndefinedBehaviorSanitizer, the threaded
# code under ThreadSanitizer, and a bounded fuzz run of the playback parser.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
export QT_QPA_PLATFORM=offscreen
fuzz_seconds=${CORVANE_FUZZ_SECONDS:-60}

configure() {  # dir, extra cmake options...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -Wno-dev "$@" >/dev/null
}

echo "== plain build (warnings are errors)"
configure build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_WERROR=ON
cmake --build build/test
(cd build/test && ctest --output-on-failure --timeout 600)

echo "== address + undefined sanitizers"
configure build/asan -DCMAKE_BUILD_TYPE=Debug -DCORVANE_WERROR=ON -DCORVANE_BUILD_UI=OFF \
  -DCORVANE_BUILD_BENCH=OFF -DCORVANE_SANITIZE=address,undefined
cmake --build build/asan
(cd build/asan && ctest --output-on-failure --timeout 600 -LE e2e)

echo "== thread sanitizer (threaded code)"
configure build/tsan -DCMAKE_BUILD_TYPE=Debug -DCORVANE_WERROR=ON -DCORVANE_BUILD_UI=OFF \
  -DCORVANE_BUILD_BENCH=OFF -DCORVANE_SANITIZE=thread
cmake --build build/tsan
(cd build/tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure --timeout 600 -L threaded -LE e2e)

echo "== fuzzing (${fuzz_seconds}s per target)"
configure build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DCORVANE_FUZZ=ON -DCORVANE_BUILD_UI=OFF \
  -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCH=OFF
cmake --build build/fuzz
shopt -s nullglob
for target in build/fuzz/bin/fuzz_*; do
  corpus="build/fuzz/corpus/$(basename "$target")"
  mkdir -p "$corpus"
  echo "-- $target"
  "$target" "$corpus" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -print_final_stats=1 2>&1 | tail -n 5
  test "${PIPESTATUS[0]}" -eq 0
done
echo "== all test stages passed"
