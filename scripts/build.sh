#!/usr/bin/env bash
# Configures (once) and builds incrementally into build/ (or $PELIDORN_BUILD_DIR).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PELIDORN_BUILD_DIR:-$root/build}"
export CCACHE_BASEDIR="$root"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
# Worktrees and CI clones sit in other folders: debug builds still share the cache.
export CCACHE_NOHASHDIR=1
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
# The library sources are globbed; when a header is added or removed, Qt's moc step does not
# always notice, so its stamps are dropped to make it look at every header again.
headers_now="$(cd "$root" && { find engine semantic l10n remote ui app pdf -name '*.h' 2>/dev/null || true; } | sort | md5sum)"
if [ "$(cat "$build/.pelidorn-headers" 2>/dev/null)" != "$headers_now" ]; then
  find "$build" -path '*_autogen*' -name timestamp -delete 2>/dev/null || true
  printf '%s' "$headers_now" > "$build/.pelidorn-headers"
fi
jobs="${PELIDORN_JOBS:-$(nproc)}"
cmake --build "$build" -j "$jobs" "$@"
