#!/bin/sh
# The README's first Quick start command on a machine that has only CMake and a C++ compiler:
# the release preset configures with GoogleTest and Python hidden (a one-line notice, never a
# failed configure), builds, and the program converts the bundled example byte for byte.
# Usage: quick_start_test.sh SOURCE_DIR WORK_DIR
set -eu
source_dir=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
cd "$source_dir"
cmake --preset release -B "$work/build" \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON \
  -DKOLVO_GOOGLETEST_SOURCE="$work/no-googletest" >"$work/configure.log" 2>&1 || {
  cat "$work/configure.log"
  exit 1
}
grep "GoogleTest not found" "$work/configure.log"
cmake --build "$work/build" -j 8 >"$work/build.log" 2>&1 || {
  cat "$work/build.log"
  exit 1
}
"$work/build/kolvo" examples/orders.csv "$work/orders.dat" -k -s" | " -w
cmp "$work/orders.dat" examples/orders.dat
rm -rf "$work"
