#!/usr/bin/env bash
# Starts the real window on two text files under a virtual display and works the keyboard alone
# after one click into the text: Ctrl+Shift+H to the hex view, a click on the left side's first
# byte, two hex digits, Ctrl+W, and in the unsaved-changes question Tab, Tab and Return (Save);
# leaves a screenshot of the question.
#   scripts/window_hex_switch.sh BINARY OUT.png HEX LEFT RIGHT
# The caller chooses the settings through XDG_CONFIG_HOME (and the runtime folder through
# XDG_RUNTIME_DIR). Needs Xvfb, xwininfo, xdotool and imagemagick's import.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/window_driver.sh"
in_virtual_display "$0" "$@"
bin="$1"; out="$2"; hex="$3"; left="$4"; right="$5"
left_before="$(md5sum < "$left")"
start_window "$bin" "$left" "$right"
settle
# Into the text view, then to the hex view by key.
xdotool mousemove --window "$win" 300 300 click 1
sleep 0.3
xdotool key ctrl+shift+h
settle
# The first byte of the left side (the rows start below the path headers, the hex toolbar and the
# column header).
xdotool mousemove --window "$win" 90 185 click 1
sleep 0.3
xdotool type --delay 60 "$hex"
sleep 0.3
xdotool key ctrl+w
settle
cp "$out.tmp.png" "$out"
xdotool key Tab Tab Return
for _ in $(seq 1 300); do
  [ "$(md5sum < "$left")" != "$left_before" ] && break
  sleep 0.1
done
rm -f "$out.tmp.png"
