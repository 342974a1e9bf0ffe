#!/bin/sh
# Builds Norvex with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan and runs every test there; any report fails its test. Leak reports
# about Qt's and the system's own one-time allocations are suppressed
# (tools/lsan.supp), never ours. The tree is clang's and also holds the fuzz
# targets (tools/fuzz.sh builds them in the same tree).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
# Only what the suite runs (target "suite"); TARGETS overrides.
TARGETS=${TARGETS:-suite} "$top/tools/sanitized-tree.sh"
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:check_initialization_order=1:strict_init_order=1"
export LSAN_OPTIONS="suppressions=$top/tools/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
cd "$top/build-asan"
# Sanitized code is slower: every wait of the tests gets longer (tests/common/deadline.h).
export NORVEX_TEST_TIMEOUT_FACTOR="${NORVEX_TEST_TIMEOUT_FACTOR:-3}"
QT_QPA_PLATFORM=offscreen exec ctest --output-on-failure --parallel "${JOBS:-$(nproc 2>/dev/null || echo 2)}" "$@"
