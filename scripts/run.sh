#!/usr/bin/env bash
# Installs what is missing, builds, and starts pelidorn with the given arguments.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh" >&2
"$root/scripts/build.sh" --target pelidorn >&2
exec "${PELIDORN_BUILD_DIR:-$root/build}/pelidorn" "$@"
