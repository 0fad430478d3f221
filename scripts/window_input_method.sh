#!/usr/bin/env bash
# Types Japanese into the real window through a real input method: under a virtual display, with a
# session bus of its own, starts the IBus daemon with the Anthy engine in hiragana mode, starts the
# window on two files with Qt's IBus input context, clicks into the first line of the right pane,
# goes to its end, types the romaji (Anthy composes it into kana), commits it with Return, saves
# with Ctrl+S and leaves a screenshot of the composition (OUT.preedit.png) and of the end (OUT).
#   scripts/window_input_method.sh BINARY OUT.png ROMAJI LEFT RIGHT
# The caller chooses the settings through XDG_CONFIG_HOME (also where the engine's settings and the
# daemon's address are kept) and the runtime folder through XDG_RUNTIME_DIR. Needs Xvfb, xdotool,
# imagemagick's import, dbus-run-session, ibus and ibus-anthy.
# Every wait is for a condition, never for a fixed time: a busy machine only makes it slower. Keys
# reach the engine in the order they were typed, and its answers (the composed text, then whether
# it took a key) come back in that order, so Return commits the whole composition and the Ctrl+S
# that IBus hands back reaches the window after it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/window_driver.sh"
in_virtual_display "$0" "$@"
in_private_session_bus "$0" "$@"
bin="$1"; out="$2"; romaji="$3"; left="$4"; right="$5"
right_before="$(md5sum < "$right")"
# The engine is a Python program: it needs the system's Python with its GObject bindings. Its
# settings live in a key file under the caller's settings folder; it starts in hiragana.
export PATH="/usr/bin:$PATH"
export GSETTINGS_BACKEND=keyfile
gsettings set org.freedesktop.ibus.engine.anthy.common input-mode 0
ibus-daemon --cache refresh --panel disable --emoji-extension disable --replace > /dev/null 2>&1 &
ibus=$!
trap 'kill $ibus 2>/dev/null || true' EXIT
engine=""
for _ in $(seq 1 100); do
  # Setting the engine can time out while the engine's program starts; it is asked again.
  ibus engine anthy > /dev/null 2>&1 || true
  engine="$(ibus engine 2>/dev/null || true)"
  [ "$engine" = anthy ] && break
  sleep 0.3
done
if [ "$engine" != anthy ]; then echo "the Anthy engine did not start" >&2; exit 1; fi
export QT_IM_MODULE=ibus
start_window "$bin" "$left" "$right"
trap 'kill $pid 2>/dev/null || true; wait $pid 2>/dev/null || true; kill $ibus 2>/dev/null || true' EXIT
settle
click_into_right_pane "$out"
# Keys typed before the pane's input context has the focus in IBus, with the Anthy engine behind
# it, would reach the pane uncomposed: wait (up to a minute) until it has.
if ! python3 - <<'PY'
import sys, time
import gi
gi.require_version("IBus", "1.0")
from gi.repository import IBus
bus = IBus.Bus()
for _ in range(600):
    # The focused context follows the global engine (an input context answers only its owner).
    if bus.is_connected() and bus.current_input_context():
        engine = bus.get_global_engine()
        if engine is not None and engine.get_name() == "anthy":
            sys.exit(0)
    time.sleep(0.1)
sys.exit(1)
PY
then
  echo "the right pane never took composed text from IBus" >&2; exit 1
fi
xdotool key End
xdotool type --delay 100 "$romaji"
# The caret blinks until the composition covers it: once the picture is still again, every key
# has been composed and the composition is on screen.
settle
cp "$out.tmp.png" "$out.preedit.png"
xdotool key Return
save_and_shoot "$right" "$right_before" "$out"
