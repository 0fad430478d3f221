#!/usr/bin/env bash
# Runs a command on a virtual display of its own and stops the display afterwards.
#   scripts/with_virtual_display.sh WIDTHxHEIGHTxDEPTH COMMAND [ARGS…]
# The X server picks a free display number itself and reports it once it accepts connections
# (-displayfd), so tests starting displays side by side never meet on one number, and a
# socket left behind by a killed server is never mistaken for a free one.
set -euo pipefail
screen="$1"; shift
work="$(mktemp -d)"
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$work/display" 2>"$work/log" &
xpid=$!
trap 'kill $xpid 2>/dev/null || true; wait $xpid 2>/dev/null || true; rm -rf "$work"' EXIT
# Up to a minute on a busy machine.
for _ in $(seq 1 600); do
  if [ -s "$work/display" ]; then break; fi
  if ! kill -0 $xpid 2>/dev/null; then echo "the virtual display did not start:" >&2; cat "$work/log" >&2; exit 1; fi
  sleep 0.1
done
[ -s "$work/display" ] || { echo "the virtual display did not start in time" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
status=0
"$@" || status=$?
exit $status
