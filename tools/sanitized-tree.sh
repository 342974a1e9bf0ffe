#!/bin/sh
# Configures and builds the clang tree build-asan shared by
# "tools/test.sh --sanitized" and tools/fuzz.sh: AddressSanitizer, UndefinedBehaviorSanitizer and libFuzzer
# coverage on every library, the tests and the fuzz targets, with assertions
# live (Q_ASSERT, assert). TARGETS limits the build as for tools/build.sh.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cache="$top/build-asan/CMakeCache.txt"
# A tree configured earlier with another compiler cannot switch: start afresh.
if [ -f "$cache" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' "$cache"; then
  rm -rf "$top/build-asan"
fi
CC=clang CXX=clang++ exec "$top/tools/build.sh" build-asan -DNORVEX_SANITIZE=ON -DNORVEX_FUZZ=ON -DNORVEX_PCH=ON -DNORVEX_ASSERTS=ON
