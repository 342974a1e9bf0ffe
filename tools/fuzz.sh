#!/bin/sh
# Builds the libFuzzer targets of tests/fuzz with clang in build-fuzz and runs
# each for a few seconds (FUZZ_SECONDS, default 5) from its corpus. The committed
# corpus stays as it is: new inputs go to build-fuzz/corpus/<target>/, a crash
# to build-fuzz/crash-<target>-*.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
targets="framing record projectfile projectstore"
CC=clang CXX=clang++ TARGETS=$(for t in $targets; do printf 'fuzz_%s ' "$t"; done) \
  "$top/tools/build.sh" build-fuzz -DNORVEX_FUZZ=ON
seconds=${FUZZ_SECONDS:-5}
build="$top/build-fuzz"
# A huge allocation fails as plain malloc would (Qt's readers try the lengths a
# file states); memory that really grows is caught by the RSS limit.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:allocator_may_return_null=1"
export LSAN_OPTIONS="suppressions=$top/tools/lsan.supp"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export QT_QPA_PLATFORM=offscreen
for t in $targets; do
  mkdir -p "$build/corpus/$t"
  echo "fuzz_$t: ${seconds} s"
  "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=65536 -print_final_stats=0 \
    -artifact_prefix="$build/crash-$t-" "$build/corpus/$t" "$top/tests/fuzz/corpus/$t" 2>"$build/fuzz_$t.log" || {
    tail -n 60 "$build/fuzz_$t.log"
    echo "fuzz_$t: failed, see $build/fuzz_$t.log" >&2
    exit 1
  }
  tail -n 1 "$build/fuzz_$t.log"
done
