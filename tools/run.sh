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
echo "No display: starting Norvex as a daemon on examples/loopback.nvp (log: stdout, stop with Ctrl+C)"
exec "$app" -d -l stdout -s "$top/examples/loopback.nvp" "$@"
