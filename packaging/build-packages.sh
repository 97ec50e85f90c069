#!/bin/sh
# Builds the release packages into build/packages:
#   kolvo-<version>-linux-x86_64.tar.gz and kolvo_<version>_amd64.deb  (the `release` preset)
#   kolvo-<version>-windows-x86_64.zip                                  (the `windows` preset)
# Each comes from a build of its own without the tests, in build/package-linux and
# build/package-windows. The Windows package needs the mingw-w64 cross-compiler
# (g++-mingw-w64-x86-64-posix); pass --linux-only to leave it out.
set -eu
cd "$(dirname "$0")/.."

windows=yes
case "${1:-}" in
  --linux-only) windows=no ;;
  "") ;;
  *) echo "usage: packaging/build-packages.sh [--linux-only]" >&2; exit 2 ;;
esac

jobs=$(nproc 2>/dev/null || echo 2)
out=build/packages
mkdir -p "$out"

cmake --preset release -B build/package-linux -DKOLVO_TESTS=OFF
cmake --build build/package-linux --parallel "$jobs"
cpack --config build/package-linux/CPackConfig.cmake -B "$out"

if [ "$windows" = yes ]; then
  cmake --preset windows -B build/package-windows -DKOLVO_TESTS=OFF
  cmake --build build/package-windows --parallel "$jobs"
  cpack --config build/package-windows/CPackConfig.cmake -B "$out"
fi

rm -rf "$out/_CPack_Packages"
ls -l "$out"
