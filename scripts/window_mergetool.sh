#!/usr/bin/env bash
# Runs `git mergetool --tool=pelidorn` in a repository with a conflicted file, under a virtual
# display, and acts in the merge window with the keyboard.
#   scripts/window_mergetool.sh resolve REPO OUT.png KEY...   settles the current conflict with each
#                                                            key in turn, then saves with Ctrl+S
#   scripts/window_mergetool.sh close REPO OUT.png            asks the window to close, answers the
#                                                            exit question with its default (save all)
#   scripts/window_mergetool.sh handed-resolve|handed-close REPO OUT.png [KEY...]
#       the same with a window already running ($PELIDORN_BINARY, started first): the merge arrives
#       there as a tab, and git must wait until that tab is saved (resolve) or closed (close: Ctrl+W,
#       the question answered with save, markers and all); the window stays open.
# Exits with git mergetool's own status. The repository's mergetool.pelidorn.cmd names the
# program. Needs Xvfb, xdotool, imagemagick's import and python3.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/window_driver.sh"
in_virtual_display "$0" "$@"
here="$(cd "$(dirname "$0")" && pwd)"
mode="$1"; repo="$2"; out="$3"; shift 3
unset QT_QPA_PLATFORM
cd "$repo"
findWindow() {
  win=""
  for _ in $(seq 1 1200); do
    win="$(xdotool search --onlyvisible --name '^Pelidorn$' 2>/dev/null | head -n1 || true)"
    if [ -n "$win" ]; then return 0; fi
    if ! kill -0 "$1" 2>/dev/null; then echo "$2 ended before the window showed" >&2; return 1; fi
    sleep 0.1
  done
  echo "no window" >&2
  return 1
}
# The picture has settled once it stays the same for two seconds; its checksum is left in $sum.
sum=""
settle() {
  local prev="" calm=0
  for _ in $(seq 1 300); do
    import -window root "$out.tmp.png"
    sum="$(md5sum < "$out.tmp.png")"
    if [ "$sum" = "$prev" ]; then calm=$((calm + 1)); else calm=0; fi
    [ $calm -ge 4 ] && break
    prev="$sum"
    sleep 0.5
  done
}
handed=""
winpid=""
case "$mode" in handed-*) handed=1; mode="${mode#handed-}" ;; esac
if [ -n "$handed" ]; then
  "$PELIDORN_BINARY" > "$out.window.log" 2>&1 &
  winpid=$!
  trap 'kill $winpid 2>/dev/null || true; wait $winpid 2>/dev/null || true' EXIT
  findWindow $winpid "the window" || { cat "$out.window.log" >&2; exit 1; }
  settle
  before="$sum"
fi
git mergetool --tool=pelidorn --no-prompt > "$out.git.log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null || true; wait $pid 2>/dev/null || true; [ -z "$winpid" ] || { kill $winpid 2>/dev/null || true; wait $winpid 2>/dev/null || true; }' EXIT
if [ -n "$handed" ]; then
  # The merge arrives as a tab in the running window: the picture changes, then settles.
  for _ in $(seq 1 600); do
    import -window root "$out.tmp.png"
    [ "$(md5sum < "$out.tmp.png")" != "$before" ] && break
    sleep 0.1
  done
  settle
  if ! kill -0 $pid 2>/dev/null; then
    echo "git mergetool ended before the merge was settled" >&2; cat "$out.git.log" >&2; exit 1
  fi
else
  findWindow $pid "git mergetool" || { cat "$out.git.log" >&2; exit 1; }
  settle
fi
eval "$(xdotool getwindowgeometry --shell "$win")"
if [ "$mode" = resolve ]; then
  # Into the output list (the lower part of the page), so that the page's keys reach it.
  xdotool mousemove --window "$win" $((WIDTH / 2)) $((HEIGHT * 17 / 20)) click 1
  sleep 0.3
  for key in "$@"; do
    xdotool key "$key"
    sleep 0.4
  done
  import -window root "$out"
  xdotool key ctrl+s
else
  import -window root "$out"
  if [ -n "$handed" ]; then
    xdotool mousemove --window "$win" $((WIDTH / 2)) $((HEIGHT * 17 / 20)) click 1
    sleep 0.3
    xdotool key ctrl+w
  else
    python3 "$here/x11_close_window.py" "$win"
  fi
  # The exit (or tab) check asks about the unsaved output (Cancel, Discard, Save; the first has
  # the focus): save it, conflict markers and all.
  for _ in $(seq 1 300); do
    xdotool search --onlyvisible --name '^Unsaved changes$' >/dev/null 2>&1 && break
    sleep 0.1
  done
  sleep 0.5
  import -window root "$out.question.png"
  xdotool key Tab Tab space
fi
status=0
for _ in $(seq 1 600); do
  kill -0 $pid 2>/dev/null || break
  sleep 0.1
done
if kill -0 $pid 2>/dev/null; then
  echo "git mergetool still waits a minute after the window was answered" >&2
  kill $pid 2>/dev/null || true
fi
wait $pid || status=$?
if [ -n "$handed" ]; then
  # The running window outlives the merge it was handed.
  if ! kill -0 $winpid 2>/dev/null; then echo "the running window ended with the merge" >&2; status=1; fi
  import -window root "$out.after.png"
  kill $winpid 2>/dev/null || true
  wait $winpid 2>/dev/null || true
fi
trap - EXIT
rm -f "$out.tmp.png"
cat "$out.git.log" >&2
exit $status
