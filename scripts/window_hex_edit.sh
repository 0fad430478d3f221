#!/usr/bin/env bash
# Starts the real window on two binary files under a virtual display, clicks into the left side's
# hex rows, then works the keyboard alone: Ctrl+G, the offset, Enter, two hex digits, Tab to the
# ASCII column, one character, F7 to the next difference, Ctrl+S; leaves a screenshot.
#   scripts/window_hex_edit.sh BINARY OUT.png OFFSET HEX CHAR LEFT RIGHT
# The caller chooses the settings through XDG_CONFIG_HOME (and the runtime folder through
# XDG_RUNTIME_DIR). Needs Xvfb, xwininfo, xdotool and imagemagick's import.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/window_driver.sh"
in_virtual_display "$0" "$@"
bin="$1"; out="$2"; offset="$3"; hex="$4"; char="$5"; left="$6"; right="$7"
left_before="$(md5sum < "$left")"
start_window "$bin" "$left" "$right"
settle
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
save_and_shoot "$left" "$left_before" "$out"
