#!/bin/sh
# Builds Norvex with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan and runs every test there; any report fails its test. Leak reports
# about Qt's and the system's own one-time allocations are suppressed
# (tools/lsan.supp), never ours.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup.sh"
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
werror=OFF
[ "${CI:-}" = true ] && werror=ON
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:check_initialization_order=1:strict_init_order=1"
export LSAN_OPTIONS="suppressions=$top/tools/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
cmake -S "$top" -B "$top/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DNORVEX_SANITIZE=ON -DNORVEX_WERROR=$werror >/dev/null
cmake --build "$top/build-asan" --parallel "$jobs"
cd "$top/build-asan"
QT_QPA_PLATFORM=offscreen exec ctest --output-on-failure --parallel "$jobs" "$@"
