#!/bin/sh
# Configures and builds Norvex in build/ (installing missing packages first).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup.sh"
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
# CI treats every compiler warning as an error.
werror=OFF
[ "${CI:-}" = true ] && werror=ON
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNORVEX_WERROR=$werror >/dev/null
cmake --build "$top/build" --parallel "$jobs"
