#!/usr/bin/env bash
# Builds everything from this checkout and runs every test: the plain build with warnings as
# errors, the plain code under AddressSanitizer + UndefinedBehaviorSanitizer, the threaded
# code under ThreadSanitizer, the Debian package installed and removed (scripts/deb-test.sh), a
# bounded fuzz run of the playback parser, and the Windows
# programs cross-built with MinGW-w64 and tested under wine (scripts/win-test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
export QT_QPA_PLATFORM=offscreen
fuzz_seconds=${CORVANE_FUZZ_SECONDS:-60}
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT

# run_ctest DIR ARGS...: runs CTest in DIR and keeps its closing count for the summary.
run_ctest() {
  local dir=$1; shift
  (cd "$dir" && ctest --output-on-failure --timeout 600 "$@") | tee -a "$summary"
}

configure() {  # dir, extra cmake options...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -Wno-dev "$@" >/dev/null
}

echo "== plain build (warnings are errors)"
configure build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_WERROR=ON
cmake --build build/test
run_ctest build/test

echo "== from a private folder (mode 700): the command line's tests, those run as another user too"
scripts/private-checkout-test.sh 2>&1 | tee -a "$summary"

echo "== threaded tests, each run until it fails, at most 20 times (a rare hang shows here)"
run_ctest build/test -L threaded --repeat until-fail:20

echo "== Debian package: built, lintian, installed with apt-get, used, removed"
scripts/deb-test.sh

echo "== Windows: cross-build, tests under wine, the release, a join byte-identical to Linux"
scripts/win-test.sh build/test/bin 2>&1 | tee -a "$summary"

echo "== address + undefined sanitizers"
configure build/asan -DCMAKE_BUILD_TYPE=Debug -DCORVANE_WERROR=ON -DCORVANE_BUILD_UI=OFF \
  -DCORVANE_BUILD_BENCH=OFF -DCORVANE_SANITIZE=address,undefined
cmake --build build/asan
run_ctest build/asan -LE e2e

echo "== thread sanitizer (threaded code)"
configure build/tsan -DCMAKE_BUILD_TYPE=Debug -DCORVANE_WERROR=ON -DCORVANE_BUILD_UI=OFF \
  -DCORVANE_BUILD_BENCH=OFF -DCORVANE_SANITIZE=thread
cmake --build build/tsan
TSAN_OPTIONS=halt_on_error=1 run_ctest build/tsan -L threaded -LE e2e

echo "== fuzzing (${fuzz_seconds}s per target)"
configure build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DCORVANE_FUZZ=ON -DCORVANE_BUILD_UI=OFF \
  -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCH=OFF
cmake --build build/fuzz --target fuzz_targets
shopt -s nullglob
for target in build/fuzz/bin/fuzz_*; do
  corpus="build/fuzz/corpus/$(basename "$target")"
  mkdir -p "$corpus"
  echo "-- $target"
  "$target" "$corpus" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -print_final_stats=1 2>&1 | tail -n 5
  test "${PIPESTATUS[0]}" -eq 0
done
echo "== all test stages passed"
total=$(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\2 \1/p' "$summary" |
  awk '{t += $1; f += $2} END {printf "%d %d", t - f, f}')
echo "ctest: ${total% *} passed, ${total#* } failed"
