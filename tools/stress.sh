#!/bin/sh
# Runs the Release tree's suite (build/, made by tools/test.sh) under CPU
# starvation: three times in a row beside stress-ng keeping every core busy
# twice over, then once pinned to a single core. Stops at the first run that
# is not green; prints how long each run took. Arguments go to ctest, e.g.
# "tools/stress.sh -R tst_zema".
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup.sh"
cd "$top/build"
cores=$(nproc 2>/dev/null || echo 2)
export QT_QPA_PLATFORM=offscreen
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
stress-ng --cpu $((cores * 2)) --timeout 4h --quiet &
load=$!
trap 'kill $load 2>/dev/null || true' EXIT INT TERM
for n in 1 2 3; do
  run "saturated run $n of 3 (stress-ng --cpu $((cores * 2)), ctest --parallel $cores)" \
    ctest --output-on-failure --parallel "$cores" "$@" || exit 1
done
kill $load 2>/dev/null || true
wait $load 2>/dev/null || true
run "single-core run (taskset -c 0)" taskset -c 0 ctest --output-on-failure --parallel 1 "$@"
