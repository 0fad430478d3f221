#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with gnome-keyring-daemon serving the Secret
# Service, its login keyring unlocked with the password in $KEYRING_PASSWORD (created on first use
# under $HOME/.local/share/keyrings). Usage: keyring_session.sh command [args...]
set -euo pipefail
: "${KEYRING_PASSWORD:?}"
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
chmod 700 "$XDG_RUNTIME_DIR"
exec dbus-run-session -- bash -c '
  printf %s "$KEYRING_PASSWORD" | gnome-keyring-daemon --daemonize --unlock --components=secrets >/dev/null
  exec "$@"' _ "$@"
