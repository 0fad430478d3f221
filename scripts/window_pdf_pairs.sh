#!/usr/bin/env bash
# Starts the real window on two PDF files under a virtual display and steps through the page pairs that
# hold changes with the keyboard: a click into the left pages gives them the focus, then F7 twice. Leaves a
# screenshot after each step: OUT-0.png (as opened in rendered mode, the left pages focused), OUT-1.png (after F7), OUT-2.png (after
# the second F7). With two pairs the third picture is the first one again (F7 wraps around).
#   scripts/window_pdf_pairs.sh BINARY OUT LEFT.pdf RIGHT.pdf
# The caller chooses the settings through XDG_CONFIG_HOME (and the runtime folder through
# XDG_RUNTIME_DIR). Needs Xvfb, xdotool and imagemagick's import.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/window_driver.sh"
in_virtual_display "$0" "$@"
bin="$1"; out="$2"; left="$3"; right="$4"
start_window "$bin" "$left" "$right"
settle "$win"
eval "$(xdotool getwindowgeometry --shell "$win")"
# The left pages fill the left half below the toolbar and tab strip (80), the path headers (40) and the
# PDF toolbar (32); a click there (no drag) gives them the keyboard focus without moving them.
xdotool mousemove --window "$win" $((WIDTH / 4)) $((HEIGHT / 2)) click 1
settle "$win"
cp "$out.tmp.png" "$out-0.png"
xdotool key --window "$win" F7
settle "$win"
cp "$out.tmp.png" "$out-1.png"
xdotool key --window "$win" F7
settle "$win"
mv "$out.tmp.png" "$out-2.png"
