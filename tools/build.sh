#!/bin/sh
# Configures and builds Norvex (installing missing packages first): in build/,
# or in the tree named as first argument with the CMake options that follow,
# e.g. "tools/build.sh build-asan -DNORVEX_SANITIZE=ON". TARGETS limits the
# build to the targets it names.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup.sh"
tree=build
if [ $# -gt 0 ]; then
  tree=$1
  shift
fi
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
# CI treats every compiler warning as an error.
werror=OFF
[ "${CI:-}" = true ] && werror=ON
cmake -S "$top" -B "$top/$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNORVEX_WERROR=$werror "$@" >/dev/null
cmake --build "$top/$tree" --parallel "$jobs" ${TARGETS:+--target $TARGETS}
