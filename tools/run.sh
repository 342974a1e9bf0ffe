#!/bin/sh
# Builds Norvex and starts it: with a window when a display is present,
# otherwise as a daemon on the example project.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/build.sh"
app="$top/build/bin/norvex"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$app" "$@"
fi
# The program writes its projects back on closing: run a copy, keep the example as it is.
work="$top/build/examples"
mkdir -p "$work"
cp "$top/examples/"* "$work/"
echo "No display: starting Norvex as a daemon on examples/loopback.nvp (log: stdout, stop with Ctrl+C)"
exec "$app" -d -l stdout -s "$work/loopback.nvp" "$@"
