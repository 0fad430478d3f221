#!/usr/bin/env bash
# Starts the real window on two sides under a virtual display and answers the dialogs it opens,
# one after the other, with the keyboard: for each TITLE TEXT pair it waits for a new window of
# that title, gives it the focus, types the text (none: nothing) and presses Enter; a text
# "key:K1 K2 ..." presses those keys (xdotool's names) instead. Then it waits
# until the picture is calm, saves a screenshot and prints the titles of the windows still open,
# one per line, after "open:".
#   scripts/window_answer_dialogs.sh BINARY OUT.png LEFT RIGHT [TITLE TEXT]...
# A dialog that does not come within a minute ends the run with status 4. The caller chooses the
# settings through XDG_CONFIG_HOME and HOME. Needs Xvfb, xdotool and imagemagick's import.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/window_driver.sh"
in_virtual_display "$0" "$@"
bin="$1"; out="$2"; left="$3"; right="$4"; shift 4
unset QT_QPA_PLATFORM
"$bin" "$left" "$right" &
pid=$!
trap 'kill $pid 2>/dev/null || true; wait $pid 2>/dev/null || true' EXIT

# A busy view behind a dialog keeps the picture moving: a dialog's own screenshot waits at most
# ROUNDS rounds (about 0.8 s each) for calm, so one answer never takes minutes.
calm_screenshot() {
  local prev="" calm=0 sum rounds="${1:-120}"
  for _ in $(seq 1 "$rounds"); do
    import -window root "$out.tmp.png"
    sum="$(md5sum < "$out.tmp.png")"
    if [ "$sum" = "$prev" ]; then calm=$((calm + 1)); else calm=0; fi
    [ $calm -ge 3 ] && break
    prev="$sum"
    sleep 0.5
  done
}

seen=" "
step=0
while [ $# -ge 2 ]; do
  title="$1"; text="$2"; shift 2
  step=$((step + 1))
  win=""
  for _ in $(seq 1 600); do
    for w in $(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null || true); do
      case "$seen" in *" $w "*) ;; *) win="$w"; break ;; esac
    done
    [ -n "$win" ] && break
    kill -0 $pid 2>/dev/null || { echo "pelidorn ended before \"$title\" showed" >&2; exit 1; }
    sleep 0.1
  done
  if [ -z "$win" ]; then
    calm_screenshot
    mv "$out.tmp.png" "$out"
    echo "step $step: no window \"$title\" came" >&2
    exit 4
  fi
  seen="$seen$win "
  sleep 0.5
  xdotool windowfocus --sync "$win" 2>/dev/null || true
  calm_screenshot 12
  mv "$out.tmp.png" "${out%.png}.step$step.png"
  case "$text" in
    key:*) xdotool key --delay 100 ${text#key:} ;;
    *) [ -n "$text" ] && xdotool type --delay 20 "$text"
       xdotool key Return ;;
  esac
done
sleep 1
calm_screenshot
mv "$out.tmp.png" "$out"
echo "open:"
for w in $(xdotool search --onlyvisible --name '.' 2>/dev/null || true); do
  xdotool getwindowname "$w" 2>/dev/null || true
done
