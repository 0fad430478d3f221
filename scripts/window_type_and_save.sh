#!/usr/bin/env bash
# Starts the real window on two files under a virtual display, clicks into the first line of the
# right pane, goes to its end, types the text (a line break in it is Enter), saves with Ctrl+S and
# leaves a screenshot.
#   scripts/window_type_and_save.sh BINARY OUT.png TEXT LEFT RIGHT
# The caller chooses the settings through XDG_CONFIG_HOME (and the runtime folder through
# XDG_RUNTIME_DIR). Needs Xvfb, xwininfo, xdotool and imagemagick's import.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/window_driver.sh"
in_virtual_display "$0" "$@"
bin="$1"; out="$2"; text="$3"; left="$4"; right="$5"
right_before="$(md5sum < "$right")"
start_window "$bin" "$left" "$right"
settle
click_into_right_pane "$out"
xdotool key End
# A line break in the text is Enter, and the characters after it follow at once, in one xdotool
# command, as from a quick typist.
args=()
first=1
while IFS= read -r part || [ -n "$part" ]; do
  [ $first -eq 0 ] && args+=(key Return)
  first=0
  [ -n "$part" ] && args+=(type --delay 60 "$part")
done <<< "$text"
xdotool "${args[@]}"
sleep 0.3
save_and_shoot "$right" "$right_before" "$out"
