# Sourced by the scripts that drive the real window under a virtual display: the steps they all
# take to get there. Needs Xvfb, xdotool and imagemagick's import.

# Runs the calling script again on a virtual display of its own, once: in_virtual_display "$0" "$@".
in_virtual_display() {
  if [ -z "${PELIDORN_IN_XVFB:-}" ]; then
    export PELIDORN_IN_XVFB=1
    exec "$(dirname "${BASH_SOURCE[0]}")/with_virtual_display.sh" 1600x1000x24 "$@"
  fi
}

# Runs the calling script ("$0" "$@") again on a session bus of its own: what it starts on demand
# (an input method, the accessibility bus and its registry) ends with it, and no other program's
# objects show up. Call it after in_virtual_display.
in_private_session_bus() {
  if [ -z "${PELIDORN_IN_DBUS:-}" ]; then
    export PELIDORN_IN_DBUS=1
    exec dbus-run-session -- "$@"
  fi
}

# Clicks into the first line row of the right pane of window $win: toolbar, tab strip, path headers,
# options bar and the view's header lie above it; three quarters across is inside the right pane's
# text. A click that lands before the rows are there changes nothing on screen, so it is repeated
# until the caret shows. SCRATCH is a path prefix for the two pictures compared.
click_into_right_pane() {
  local scratch="$1"
  eval "$(xdotool getwindowgeometry --shell "$win")"
  for _ in $(seq 1 20); do
    import -window root "$scratch.before.png"
    xdotool mousemove --window "$win" $((WIDTH * 3 / 4)) 190 click 1
    sleep 0.3
    import -window root "$scratch.after.png"
    [ "$(md5sum < "$scratch.before.png")" != "$(md5sum < "$scratch.after.png")" ] && break
    sleep 1
  done
  rm -f "$scratch.before.png" "$scratch.after.png"
}

# Saves with Ctrl+S, waits (up to 30 s) until FILE's bytes differ from the md5sum BEFORE, and
# leaves a screenshot at OUT.
save_and_shoot() {
  local file="$1" before="$2" out="$3"
  xdotool key ctrl+s
  for _ in $(seq 1 300); do
    [ "$(md5sum < "$file")" != "$before" ] && break
    sleep 0.1
  done
  sleep 0.5
  import -window root "$out.tmp.png"
  mv "$out.tmp.png" "$out"
}

# Starts BINARY ARGS… and waits (up to two minutes on a busy machine) for its window: sets $pid
# and $win. The program is ended when the script exits.
start_window() {
  unset QT_QPA_PLATFORM
  "$@" &
  pid=$!
  trap 'kill $pid 2>/dev/null || true; wait $pid 2>/dev/null || true' EXIT
  win=""
  for _ in $(seq 1 1200); do
    # The window itself, not the toolkit's 1x1 helper window of the same name.
    win="$(xdotool search --onlyvisible --name '^Pelidorn$' 2>/dev/null | head -n1 || true)"
    if [ -n "$win" ]; then return 0; fi
    if ! kill -0 $pid 2>/dev/null; then echo "pelidorn ended before its window showed" >&2; exit 1; fi
    sleep 0.1
  done
  echo "no window" >&2
  exit 1
}

# Waits until the picture of a window (the whole screen when none is named) has stayed the same
# for two seconds: what was asked for has been painted (a shorter calm can fall inside a loading
# view on a busy machine). The last picture is left in "$out.tmp.png".
settle() {
  local target="${1:-root}" prev="" calm=0 sum
  for _ in $(seq 1 300); do
    import -window "$target" "$out.tmp.png"
    sum="$(md5sum < "$out.tmp.png")"
    if [ "$sum" = "$prev" ]; then calm=$((calm + 1)); else calm=0; fi
    [ $calm -ge 4 ] && break
    prev="$sum"
    sleep 0.5
  done
}
