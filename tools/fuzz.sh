#!/bin/sh
# Builds the libFuzzer targets of tests/fuzz in the clang tree build-asan (the
# one "tools/test.sh --sanitized" uses) and runs each from its corpus, with its
# dictionary where it has one:
#
#     tools/fuzz.sh [seconds per target, default FUZZ_SECONDS or 5]
#
# FUZZ_TARGETS names a few targets ("dbc fibex"), FUZZ_PARALLEL runs that many
# at once (default 1, one core each). The committed corpus stays as it is: new
# inputs go to build-asan/corpus/<target>/, a crash, hang or leak to
# build-asan/crash-<target>-*, a target's output to build-asan/fuzz_<target>.log.
# Any finding fails the run, after the other targets have run.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
targets=${FUZZ_TARGETS:-$(cd "$top/tests/fuzz" && ls fuzz_*.cpp | sed 's/^fuzz_//; s/\.cpp$//')}
TARGETS=$(for t in $targets; do printf 'fuzz_%s ' "$t"; done) "$top/tools/sanitized-tree.sh"
seconds=${1:-${FUZZ_SECONDS:-5}}
build="$top/build-asan"
# A huge allocation fails as plain malloc would (Qt's readers try the lengths a
# file states); memory that really grows is caught by the RSS limit.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:allocator_may_return_null=1"
export LSAN_OPTIONS="suppressions=$top/tools/lsan.supp"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export QT_QPA_PLATFORM=offscreen
parallel=${FUZZ_PARALLEL:-1}

# Runs one target; its verdict goes to build-asan/fuzz_<target>.result.
run() {
  t=$1
  log="$build/fuzz_$t.log"
  mkdir -p "$build/corpus/$t"
  dict="$top/tests/fuzz/dict/$t.dict"
  [ -f "$dict" ] || dict=""
  if "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=65536 \
    -print_final_stats=1 ${dict:+-dict="$dict"} -artifact_prefix="$build/crash-$t-" \
    "$build/corpus/$t" "$top/tests/fuzz/corpus/$t" >"$log" 2>&1; then
    echo "fuzz_$t: $(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 | sed 's/^#//')" >"$build/fuzz_$t.result"
  else
    { tail -n 60 "$log"; echo "fuzz_$t: failed, see $log"; } >"$build/fuzz_$t.result"
  fi
}

echo "fuzzing ${seconds} s per target, $parallel at a time"
set -- $targets
while [ $# -gt 0 ]; do
  batch=""
  i=0
  while [ $# -gt 0 ] && [ "$i" -lt "$parallel" ]; do
    rm -f "$build/fuzz_$1.result"
    run "$1" &
    batch="$batch $1"
    i=$((i + 1))
    shift
  done
  wait
  for t in $batch; do
    cat "$build/fuzz_$t.result"
  done
done
failed=""
for t in $targets; do
  grep -q ': failed, see ' "$build/fuzz_$t.result" && failed="$failed $t"
done
if [ -n "$failed" ]; then
  echo "fuzzing found faults in:$failed" >&2
  exit 1
fi
