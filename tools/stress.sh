#!/bin/sh
# Runs the Release tree's suite (build/, made by tools/test.sh) under CPU
# starvation: three times in a row (STRESS_RUNS) beside stress-ng keeping
# every core busy twice over; as often two suites at once beside the same
# load; then the generated roads for a long range of seeds beside the same
# load (GENERATED_SEEDS, "1-200" by default: tests/e2e/tst_generatedroads.cpp);
# then once pinned to a single core. Stops at the first run that is not green;
# prints how long each run took. Arguments go to ctest, e.g.
# "tools/stress.sh -R tst_zema". STRESS_ROWS picks rows: "saturated pairs
# generated single" (the default) or any of them.
#
# Each suite keeps its own output in build/Testing/stress/ (two suites at once
# share the tree, and CTest's own Testing/Temporary/LastTest.log with it).
#
# The load leaves a test about a third of the processor it would have: the
# tests' own waits and time bounds are scaled by 3 (NORVEX_TEST_TIMEOUT_FACTOR,
# tests/common/deadline.h), as on the sanitized tree. To pin it to two cores:
# "taskset -c 0,1 tools/stress.sh" (stress-ng then shares them).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup.sh"
cd "$top/build"
cores=$(nproc 2>/dev/null || echo 2)
rows=${STRESS_ROWS:-saturated pairs generated single}
logs="$top/build/Testing/stress"
mkdir -p "$logs"
runs=${STRESS_RUNS:-3}
export QT_QPA_PLATFORM=offscreen
export NORVEX_TEST_TIMEOUT_FACTOR="${NORVEX_TEST_TIMEOUT_FACTOR:-3}"
run() {
  label=$1
  shift
  start=$(date +%s)
  if ! "$@"; then
    echo "stress: $label: FAILED after $(($(date +%s) - start)) s" >&2
    return 1
  fi
  echo "stress: $label: green in $(($(date +%s) - start)) s"
}
# One suite with its output in $logs/<name>.log; prints CTest's summary line.
suite() {
  name=$1
  shift
  status=0
  ctest --output-on-failure --parallel "$cores" --output-log "$logs/$name.ctest.log" "$@" \
    >"$logs/$name.log" 2>&1 || status=$?
  echo "  $name: $(grep -a 'tests passed' "$logs/$name.log" | tail -n 1)"
  if [ "$status" -ne 0 ]; then
    grep -a -A40 'The following tests FAILED' "$logs/$name.log" >&2 || true
    echo "  $name: whole output in $logs/$name.log" >&2
  fi
  return "$status"
}
# Two suites at once; green only when both are.
pair() {
  n=$1
  shift
  status=0
  suite "pair$n-a" "$@" &
  a=$!
  suite "pair$n-b" "$@" &
  b=$!
  wait "$a" || status=1
  wait "$b" || status=1
  return "$status"
}
stress-ng --cpu $((cores * 2)) --timeout 4h --quiet &
load=$!
trap 'kill $load 2>/dev/null || true' EXIT INT TERM
case " $rows " in *" saturated "*)
  for n in $(seq 1 "$runs"); do
    run "saturated run $n of $runs (stress-ng --cpu $((cores * 2)), ctest --parallel $cores)" \
      ctest --output-on-failure --parallel "$cores" "$@" || exit 1
  done
esac
case " $rows " in *" pairs "*)
  for n in $(seq 1 "$runs"); do
    run "two suites at once, run $n of $runs (stress-ng --cpu $((cores * 2)), 2 x ctest --parallel $cores)" \
      pair "$n" "$@" || exit 1
  done
esac
case " $rows " in *" generated "*)
  seeds=${GENERATED_SEEDS:-1-200}
  run "generated roads, seeds $seeds (stress-ng --cpu $((cores * 2)))" \
    env NORVEX_GENERATED_SEEDS="$seeds" "$top/build/tests/tst_generatedroads" -o "$logs/generated.log,txt" || {
    grep -a -B2 -A6 'FAIL!' "$logs/generated.log" >&2 || true
    exit 1
  }
esac
kill $load 2>/dev/null || true
wait $load 2>/dev/null || true
case " $rows " in *" single "*)
  run "single-core run (taskset -c 0)" taskset -c 0 ctest --output-on-failure --parallel 1 "$@"
esac
