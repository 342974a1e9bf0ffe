#!/bin/sh
# Builds Norvex and its test programs and runs every test headless; ends with
# CTest's summary.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
# Only what the suite runs (target "suite": no benchmarks); TARGETS overrides.
TARGETS=${TARGETS:-suite} "$top/tools/build.sh"
jobs=$(nproc 2>/dev/null || echo 2)
cd "$top/build"
QT_QPA_PLATFORM=offscreen exec ctest --output-on-failure --parallel "$jobs" "$@"
