#!/usr/bin/env bash
# Starts the real window under a virtual display, with a session bus and an accessibility bus of
# its own, once per page, and writes each window's accessibility tree as a screen reader reads it
# (scripts/atspi_dump.py) to OUT_DIR/atspi-NAME.txt, with a screenshot beside it (atspi-NAME.png).
#   scripts/window_accessibility.sh BINARY OUT_DIR NAME ARG... [-- NAME ARG...]...
# Each NAME is followed by the arguments the window is started with (two files or folders, or
# --merge and its paths). The caller chooses the settings through XDG_CONFIG_HOME (and the runtime
# folder through XDG_RUNTIME_DIR). Needs Xvfb, xdotool, imagemagick's import, dbus-run-session,
# at-spi2-core and python3-pyatspi.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/window_driver.sh"
in_virtual_display "$0" "$@"
in_private_session_bus "$0" "$@"
bin="$1"; dir="$2"; shift 2
# Qt exports its tree only when asked to, or when the desktop says a screen reader runs.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export NO_AT_BRIDGE=0
while [ $# -gt 0 ]; do
  name="$1"; shift
  args=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do args+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  out="$dir/atspi-$name"
  start_window "$bin" "${args[@]}"
  settle
  import -window root "$out.png"
  rm -f "$out.tmp.png"
  /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/atspi_dump.py" Pelidorn "$out.txt" 90 "$pid"
  # The next page gets a window of its own.
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
done
