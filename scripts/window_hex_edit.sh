#!/usr/bin/env bash
# Starts the real window on two binary files under a virtual display, clicks into the left side's
# hex rows, then works the keyboard alone: Ctrl+G, the offset, Enter, two hex digits, Tab to the
# ASCII column, one character, F7 to the next difference, Ctrl+S; leaves a screenshot.
#   scripts/window_hex_edit.sh BINARY OUT.png OFFSET HEX CHAR LEFT RIGHT
# The caller chooses the settings through XDG_CONFIG_HOME (and the runtime folder through
# XDG_RUNTIME_DIR). Needs Xvfb, xwininfo, xdotool and imagemagick's import.
set -euo pipefail
if [ -z "${PELIDORN_IN_XVFB:-}" ]; then
  export PELIDORN_IN_XVFB=1
  exec "$(dirname "$0")/with_virtual_display.sh" 1600x1000x24 "$0" "$@"
fi
bin="$1"; out="$2"; offset="$3"; hex="$4"; char="$5"; left="$6"; right="$7"
unset QT_QPA_PLATFORM
left_before="$(md5sum < "$left")"
"$bin" "$left" "$right" &
pid=$!
trap 'kill $pid 2>/dev/null || true; wait $pid 2>/dev/null || true' EXIT
win=""
for _ in $(seq 1 1200); do
  win="$(xdotool search --onlyvisible --name '^Pelidorn$' 2>/dev/null | head -n1 || true)"
  if [ -n "$win" ]; then break; fi
  if ! kill -0 $pid 2>/dev/null; then echo "pelidorn ended before its window showed" >&2; exit 1; fi
  sleep 0.1
done
[ -n "$win" ] || { echo "no window" >&2; exit 1; }
# The rows are painted once the picture has stayed the same for two seconds.
prev=""; calm=0
for _ in $(seq 1 300); do
  import -window root "$out.tmp.png"
  sum="$(md5sum < "$out.tmp.png")"
  if [ "$sum" = "$prev" ]; then calm=$((calm + 1)); else calm=0; fi
  [ $calm -ge 4 ] && break
  prev="$sum"
  sleep 0.5
done
eval "$(xdotool getwindowgeometry --shell "$win")"
# The first row of the left side: toolbar, tab strip, path headers, the hex toolbar and the column
# header lie above it; a click on its offset column gives the rows the focus.
xdotool mousemove --window "$win" 30 195 click 1
sleep 0.3
xdotool key ctrl+g
sleep 0.5
xdotool type --delay 60 "$offset"
xdotool key Return
sleep 0.5
xdotool type --delay 60 "$hex"
xdotool key Tab
xdotool type --delay 60 "$char"
sleep 0.3
xdotool key F7
sleep 0.5
xdotool key ctrl+s
for _ in $(seq 1 300); do
  [ "$(md5sum < "$left")" != "$left_before" ] && break
  sleep 0.1
done
sleep 0.5
import -window root "$out.tmp.png"
mv "$out.tmp.png" "$out"
