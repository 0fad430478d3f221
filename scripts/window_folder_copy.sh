#!/usr/bin/env bash
# Starts the real window on two folders under a virtual display, collapses and expands the whole
# tree with the filter bar's toggle, then copies the third row's file to the right side with its
# copy button, and leaves a screenshot.
#   scripts/window_folder_copy.sh BINARY OUT.png LEFT RIGHT
# The folders are expected to hold, once expanded: a folder on both sides with one file in it,
# then a file on the left only (the third row). The caller chooses the settings through
# XDG_CONFIG_HOME (and the runtime folder through XDG_RUNTIME_DIR). Needs Xvfb, xdotool and
# imagemagick's import.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/window_driver.sh"
in_virtual_display "$0" "$@"
bin="$1"; out="$2"; left="$3"; right="$4"
start_window "$bin" "$left" "$right"
settle
eval "$(xdotool getwindowgeometry --shell "$win")"
# Below the toolbar and the tab strip (80 together), the path headers (40) and the counts (32) lies
# the filter bar, whose last chip is the Expand all / Collapse all toggle at its right end; the
# column header (30) follows, then the rows of 26.
filter_y=$((80 + 40 + 32 + 16))
rows_top=$((80 + 40 + 32 + 32 + 30))
xdotool mousemove --window "$win" $((WIDTH - 40)) $filter_y click 1
settle
xdotool mousemove --window "$win" $((WIDTH - 40)) $filter_y click 1
settle
# The copy-to-right button of the third row, in the 44 wide column between the two sides.
half=$(((WIDTH - 44) / 2))
xdotool mousemove --window "$win" $((half + 32)) $((rows_top + 2 * 26 + 13)) click 1
sleep 1
settle
mv "$out.tmp.png" "$out"
