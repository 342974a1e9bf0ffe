#!/bin/sh
# Configures and builds Norvex in build/ (installing missing packages first).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup.sh"
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$top/build" --parallel "$jobs"
