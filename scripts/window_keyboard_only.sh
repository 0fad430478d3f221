#!/usr/bin/env bash
# Drives the real window under a virtual display with key presses alone, no pointer: from the
# welcome page it types the two paths and opens them, goes with Tab to the left side's path field,
# gives up a typed path with Escape and puts THIRD there with Enter, goes round with Tab to the
# toolbar, the options bar and both panes, switches an option with Space, types into the right pane
# and saves with Ctrl+S, opens and leaves the settings page (and a dialog from it, whose Escape gives
# the keys back to the page), opens and closes the shortcuts dialog with the keyboard, and closes
# the tab with Ctrl+W.
#   scripts/window_keyboard_only.sh BINARY OUT_DIR LEFT RIGHT TEXT THIRD
# Where the focus went is read from the window's focus trace (the logging rule
# pelidorn.focus.debug), which it writes to OUT_DIR/focus.log; screenshots of the steps land in
# OUT_DIR. The caller chooses the settings through XDG_CONFIG_HOME (and the runtime folder through
# XDG_RUNTIME_DIR). Needs Xvfb, xdotool and imagemagick's import.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/window_driver.sh"
in_virtual_display "$0" "$@"
bin="$1"; dir="$2"; left="$3"; right="$4"; text="$5"; third="$6"
trace="$dir/focus.log"
out="$dir/keyboard"
: > "$trace"
export QT_LOGGING_RULES="pelidorn.focus.debug=true"
start_window "$bin" 2>>"$trace"
settle

step() { echo "--- $* ($(date +%T))" >> "$trace"; }
shot() { sleep 0.5; import -window root "$dir/keyboard_$1.png"; }
# The description of the control that holds the focus now: the last focus line of the trace.
focused() { grep -a '^pelidorn.focus: focus: ' "$trace" | tail -n1 | sed 's/^pelidorn.focus: focus: //'; }
# Waits (up to 20 s) until a focus line matching the pattern is the last one.
wait_focus() {
  for _ in $(seq 1 200); do
    focused | grep -q -- "$1" && return 0
    sleep 0.1
  done
  echo "the focus never came to: $1 (last: $(focused))" >&2
  exit 1
}
# Waits (up to 10 s) until the focus has left the controls matching the pattern.
wait_focus_leaves() {
  for _ in $(seq 1 100); do
    focused | grep -q -- "$1" || return 0
    sleep 0.1
  done
  echo "$2" >&2
  exit 1
}
# Presses KEY (Tab or shift+Tab) until the focus is on a control matching the pattern, at most
# 60 times: a control Tab cannot reach fails the run.
key_to() {
  local key="$1" pattern="$2"
  for _ in $(seq 1 60); do
    focused | grep -q -- "$pattern" && return 0
    local before; before="$(grep -ac '' "$trace")"
    xdotool key "$key"
    # The trace gains a line once the focus has moved.
    for _ in $(seq 1 50); do
      [ "$(grep -ac '' "$trace")" != "$before" ] && break
      sleep 0.05
    done
  done
  echo "Tab never reached: $pattern (last: $(focused))" >&2
  exit 1
}

step "welcome: type the two paths, open them with Enter"
key_to Tab 'EditableText "LEFT"'
xdotool type --delay 20 "$left"
key_to Tab 'EditableText "RIGHT"'
xdotool type --delay 20 "$right"
xdotool key Return
wait_focus "EditableText \"$(basename "$left")\""
settle
shot opened

step "path field: Tab reaches the left path; Escape gives up a typed path; Enter opens another"
key_to Tab 'EditableText "Path, left side"'
xdotool type --delay 20 "/nowhere"
shot path_typed
xdotool key Escape
xdotool key Tab
wait_focus 'Button "Recent paths, left side"'
# Back in the field the path is selected whole: typing replaces it.
xdotool key shift+Tab
wait_focus 'EditableText "Path, left side"'
xdotool type --delay 20 "$third"
xdotool key Return
# The comparison of the new pair takes the focus once it shows.
wait_focus "EditableText \"$(basename "$third")\""
settle
shot path_opened
left="$third"

step "Tab to the toolbar"
key_to Tab 'Button "Files"'
step "Tab to the options bar; Space switches the first option"
key_to Tab 'CheckBox "Ignore case differences"'
xdotool key space
for _ in $(seq 1 100); do
  grep -aq 'toggled: CheckBox "Ignore case differences" \[checked\]' "$trace" && break
  sleep 0.1
done
shot option
step "Tab to the left pane, once more to the right pane; type there and save"
key_to Tab "EditableText \"$(basename "$left")\""
xdotool key Tab
xdotool type --delay 40 "$text"
right_before="$(md5sum < "$right")"
xdotool key ctrl+s
for _ in $(seq 1 100); do
  [ "$(md5sum < "$right")" != "$right_before" ] && break
  sleep 0.1
done
shot typed

step "settings page: Tab to its button, Space opens it, its Back button closes it"
key_to shift+Tab 'Button "Settings"'
xdotool key space
key_to Tab 'Button "Back"'
shot settings
# Tab stays on the page: back from its first control to its last (the support address) and on.
xdotool key shift+Tab
wait_focus 'Button ".*@'
xdotool key Tab
wait_focus 'Button "Back"'
# A dialog the page opens hands the keys back to the page when Escape closes it.
key_to Tab 'Button "View keyboard shortcuts"'
xdotool key space
wait_focus 'in "Keyboard Shortcuts"'
xdotool key Escape
wait_focus 'Button "View keyboard shortcuts" in "Pelidorn"'
key_to shift+Tab 'Button "Back"'
xdotool key space
wait_focus_leaves 'Button "Back"' "the settings page did not close"

step "shortcuts dialog: Ctrl+? opens it, Escape closes it"
xdotool key ctrl+question
wait_focus 'in "Keyboard Shortcuts"'
shot shortcuts
xdotool key Escape
wait_focus_leaves 'in "Keyboard Shortcuts"' "Escape did not close the shortcuts dialog"

step "Ctrl+W closes the tab; the welcome page is back"
xdotool key ctrl+w
sleep 0.5
key_to Tab 'EditableText "LEFT"'
shot closed
step "done"
