#!/bin/sh
# Builds Norvex and starts it: with a display in a window, otherwise as a daemon,
# on the example project unless a window run is given arguments of its own.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
# Only the program and what it reads at run time (pictures, help pages and
# templates: target "norvex" depends on them), no test programs or benchmarks;
# TARGETS overrides.
TARGETS=${TARGETS:-norvex} "$top/tools/build.sh"
app="$top/build/bin/norvex"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ "$#" -gt 0 ]; then
  exec "$app" "$@"
fi
# The program writes its projects back on closing: run a copy, keep the example as it is.
work="$top/build/examples"
mkdir -p "$work"
cp "$top/examples/"* "$work/"
# A backup left by an earlier run that did not end belongs to the copy replaced here.
rm -f "$work/"*.nvp~
# The example's server and client meet on loopback port 47123. Where that port
# is taken on this machine, the copy takes the next free one, so the server
# cannot fail on it and the client cannot reach a stranger's server.
port=47123
while [ "$(ss -Htan "( sport = :$port )" 2>/dev/null | wc -l)" -gt 0 ]; do
  port=$((port + 1))
done
sed -i "s/^LocalPort=47123/LocalPort=$port/; s/^RemotePort=47123/RemotePort=$port/" "$work/loopback.nvp"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  # Opened, connected and started at once: the log viewer shows the ticks. A
  # first run (no window settings stored yet) gets a main window the example's
  # two windows fit in side by side; later runs keep the size the user left.
  settings="${XDG_CONFIG_HOME:-$HOME/.config}/Velmorik/Norvex.ini"
  if [ ! -f "$settings" ] && [ -n "${DISPLAY:-}" ]; then
    exec "$app" -geometry 1100x620+40+40 -s "$work/loopback.nvp"
  fi
  exec "$app" -s "$work/loopback.nvp"
fi
echo "No display: starting Norvex as a daemon on examples/loopback.nvp (log: stdout, stop with Ctrl+C)"
exec "$app" -d -l stdout -s "$work/loopback.nvp" "$@"
