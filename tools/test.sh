#!/bin/sh
# Builds Norvex and its test programs and runs every test headless; ends with
# CTest's summary. Arguments after the option go to ctest ("-R tst_zema").
#
#     tools/test.sh               the Release tree build/
#     tools/test.sh --sanitized   the clang tree build-asan/ (CI's run)
#
# The sanitized tree (tools/sanitized-tree.sh) is built with AddressSanitizer
# and UndefinedBehaviorSanitizer, and under CI with compiler warnings as
# errors; any report fails its test. Leak reports about Qt's and the system's
# own one-time allocations are suppressed (tools/lsan.supp), never ours.
# Sanitized code is slower: every wait of the tests gets three times as long
# (NORVEX_TEST_TIMEOUT_FACTOR, tests/common/deadline.h). The same tree holds the
# fuzz targets (tools/fuzz.sh).
#
# Only what the suite runs is built (target "suite": the program and every
# test program, no benchmarks); TARGETS overrides. JOBS limits the build and
# the tests run at once (default: one per core).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
sanitized=false
if [ "${1:-}" = --sanitized ]; then
  sanitized=true
  shift
fi
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
if [ "$sanitized" = true ]; then
  TARGETS=${TARGETS:-suite} "$top/tools/sanitized-tree.sh"
  export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:check_initialization_order=1:strict_init_order=1"
  export LSAN_OPTIONS="suppressions=$top/tools/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
  export NORVEX_TEST_TIMEOUT_FACTOR="${NORVEX_TEST_TIMEOUT_FACTOR:-3}"
  cd "$top/build-asan"
else
  TARGETS=${TARGETS:-suite} "$top/tools/build.sh"
  cd "$top/build"
fi
status=0
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$jobs" "$@" || status=$?
# Rows a test skips say so only in their own output: how many were skipped,
# and why (as another user than root, the rows that need root), is said here.
log=Testing/Temporary/LastTest.log
if [ -f "$log" ]; then
  skipped=$(grep -a -E '^Totals: [0-9]+ passed, [0-9]+ failed, [0-9]+ skipped' "$log" |
    sed -E 's/.* ([0-9]+) skipped.*/\1/' | awk '{n += $1} END {print n + 0}')
  echo "Rows skipped: $skipped"
  if [ "$skipped" -gt 0 ]; then
    grep -a -E '^SKIP   : ' "$log" | sed -E 's/^SKIP   : ([A-Za-z0-9_]+::[A-Za-z0-9_]+).*/\1/' |
      sort | uniq -c | sort -rn
  fi
fi
exit "$status"
