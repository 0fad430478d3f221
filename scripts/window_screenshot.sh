#!/usr/bin/env bash
# Starts the real window under a virtual display, waits until it shows and its picture has
# settled, and saves a screenshot of the screen.
#   scripts/window_screenshot.sh BINARY OUT.png [ARGS…]
# The caller chooses the settings through XDG_CONFIG_HOME (and the runtime folder through
# XDG_RUNTIME_DIR). Needs Xvfb, xwininfo and imagemagick's import.
set -euo pipefail
if [ -z "${PELIDORN_IN_XVFB:-}" ]; then
  export PELIDORN_IN_XVFB=1
  exec "$(dirname "$0")/with_virtual_display.sh" 1600x1000x24 "$0" "$@"
fi
bin="$1"; out="$2"; shift 2
unset QT_QPA_PLATFORM
"$bin" "$@" &
pid=$!
trap 'kill $pid 2>/dev/null || true; wait $pid 2>/dev/null || true' EXIT
# Wait for the window (up to two minutes on a busy machine).
for _ in $(seq 1 1200); do
  if xwininfo -name Pelidorn >/dev/null 2>&1; then break; fi
  if ! kill -0 $pid 2>/dev/null; then echo "pelidorn ended before its window showed" >&2; exit 1; fi
  sleep 0.1
done
xwininfo -name Pelidorn >/dev/null 2>&1 || { echo "no window" >&2; exit 1; }
# Take pictures until two in a row are the same: the first frames are painted by then.
prev=""
for _ in $(seq 1 100); do
  import -window root "$out.tmp.png"
  sum="$(md5sum < "$out.tmp.png")"
  if [ "$sum" = "$prev" ]; then break; fi
  prev="$sum"
  sleep 0.3
done
mv "$out.tmp.png" "$out"
