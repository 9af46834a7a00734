#!/usr/bin/env bash
# Configures the source tree as a machine without GoogleTest and Google
# Benchmark would (the program alone, with a note for each), and as one
# without ncursesw (stopped, naming the Debian package).
# Usage: setup_test.sh SOURCE_DIR CMAKE
set -u
src=$1
cmake=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/wolbrin_setup.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; echo "--- cmake output ---"; cat "$work/out"; exit 1; }

"$cmake" -S "$src" -B "$work/plain" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >"$work/out" 2>&1 \
  || fail "configuring without the test packages failed"
grep -q "libgtest-dev" "$work/out" || fail "no note naming libgtest-dev"
grep -q "libbenchmark-dev" "$work/out" || fail "no note naming libbenchmark-dev"
"$cmake" --build "$work/plain" --target help >"$work/targets" 2>&1 || fail "no target list"
grep -q "\.\.\. wolbrin$" "$work/targets" || fail "the program is not built"
grep -q "_test\|_tests\|_bench" "$work/targets" && fail "a test or benchmark target without its package"

"$cmake" -S "$src" -B "$work/nocurses" -DCMAKE_DISABLE_FIND_PACKAGE_Curses=ON >"$work/out" 2>&1 \
  && fail "configuring without ncursesw did not stop"
grep -q "libncurses-dev" "$work/out" || fail "the stop does not name libncurses-dev"
echo "PASS"
