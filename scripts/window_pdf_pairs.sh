#!/usr/bin/env bash
# Starts the real window on two PDF files under a virtual display and steps through the page pairs that
# hold changes with the keyboard: a click into the left pages gives them the focus, then F7 twice. Leaves a
# screenshot after each step: OUT-0.png (as opened in rendered mode, the left pages focused), OUT-1.png (after F7), OUT-2.png (after
# the second F7). With two pairs the third picture is the first one again (F7 wraps around).
#   scripts/window_pdf_pairs.sh BINARY OUT LEFT.pdf RIGHT.pdf
# The caller chooses the settings through XDG_CONFIG_HOME (and the runtime folder through
# XDG_RUNTIME_DIR). Needs Xvfb, xdotool and imagemagick's import.
set -euo pipefail
if [ -z "${PELIDORN_IN_XVFB:-}" ]; then
  export PELIDORN_IN_XVFB=1
  exec "$(dirname "$0")/with_virtual_display.sh" 1600x1000x24 "$0" "$@"
fi
bin="$1"; out="$2"; left="$3"; right="$4"
unset QT_QPA_PLATFORM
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
# Waits until the picture has stayed the same for two seconds.
settle() {
  local prev="" calm=0 sum
  for _ in $(seq 1 300); do
    import -window "$win" "$out.tmp.png"
    sum="$(md5sum < "$out.tmp.png")"
    if [ "$sum" = "$prev" ]; then calm=$((calm + 1)); else calm=0; fi
    [ $calm -ge 4 ] && break
    prev="$sum"
    sleep 0.5
  done
}
settle
eval "$(xdotool getwindowgeometry --shell "$win")"
# The left pages fill the left half below the toolbar and tab strip (80), the path headers (40) and the
# PDF toolbar (32); a click there (no drag) gives them the keyboard focus without moving them.
xdotool mousemove --window "$win" $((WIDTH / 4)) $((HEIGHT / 2)) click 1
settle
cp "$out.tmp.png" "$out-0.png"
xdotool key --window "$win" F7
settle
cp "$out.tmp.png" "$out-1.png"
xdotool key --window "$win" F7
settle
mv "$out.tmp.png" "$out-2.png"
