#!/usr/bin/env bash
# The tests must pass wherever the checkout lives, also in a folder no other user may enter
# (mode 700, as root's home is): a test that runs a program as another user cannot rely on that
# user reaching the build folder. This copies the checkout (its tracked files and new ones that
# git does not ignore, as they stand) into such a folder, builds the command line and its tests
# there without the window, and runs the tests that change user and the command line's quick
# ones (CORVANE_PRIVATE_TESTS, a ctest pattern, chooses others: "." runs all of them). Extra
# arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
private=$(mktemp -d)
trap 'rm -rf "$private"' EXIT
chmod 700 "$private"
copy="$private/checkout"
mkdir "$copy"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # Files deleted from the working tree but still tracked are skipped.
  git ls-files -z --cached --others --exclude-standard |
    tar --null -T - --ignore-failed-read -cf - 2>/dev/null | tar -C "$copy" -xf -
else
  tar --exclude=./build -cf - . | tar -C "$copy" -xf -
fi
echo "== a copy of the checkout in $copy ($(stat -c %a "$private"))"

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$copy" -B "$copy/build" -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCORVANE_WERROR=ON -DCORVANE_BUILD_UI=OFF -DCORVANE_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build "$copy/build" --target corvane-join corvane-make-recording join_command_tests
cd "$copy/build"
tests=${CORVANE_PRIVATE_TESTS:-'^(JoinCommand\..*|JoinRecordings\.AFileThatCannotBeOpenedIsToldApartFromANonRecording)$'}
ctest --output-on-failure --timeout 600 -R "$tests" "$@"
