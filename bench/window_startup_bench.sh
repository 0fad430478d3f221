#!/usr/bin/env bash
# Start-up of the window to its first painted frame: `pelidorn` with no arguments under a virtual
# display, told by PELIDORN_QUIT_AFTER_FIRST_PAINT to end as soon as the first frame of the main
# window is drawn. Prints the median wall time of several runs (process start to exit, so the
# figure includes tearing down), and beside it the console mode's start and exit, which loads
# no display library (the part of the figure that is not the window's).
#
#   bench/window_startup_bench.sh [runs]   (default 9; PELIDORN_BINARY overrides the program)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="${PELIDORN_BINARY:-${PELIDORN_BUILD_DIR:-$root/build}/pelidorn}"
runs="${1:-9}"
[ -x "$bin" ] || { echo "build pelidorn first (scripts/build.sh --target pelidorn pelidorn_window)" >&2; exit 2; }
if [ -z "${PELIDORN_IN_XVFB:-}" ]; then
  export PELIDORN_IN_XVFB=1
  # A random start for the display number: other programs may be starting displays at the same time.
  exec xvfb-run -a -n $((100 + RANDOM % 5000)) -s "-screen 0 1600x1000x24" "$0" "$@"
fi
work="$(mktemp -d "${TMPDIR:-/tmp}/pelidorn_bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/config/pelidorn" "$work/run"
chmod 700 "$work/run"
printf '[General]\neulaAccepted=true\ntutorialCompleted=true\nautoCheckUpdates=false\n' > "$work/config/pelidorn/settings.ini"
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" PELIDORN_QUIT_AFTER_FIRST_PAINT=1
unset QT_QPA_PLATFORM

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
time_ms() {
  local t0 t1
  t0=$(date +%s%N); "$@" >/dev/null 2>&1; t1=$(date +%s%N)
  echo $(( (t1 - t0) / 1000000 ))
}

"$bin" >/dev/null 2>&1 || true # warm the page cache
for _ in $(seq 1 "$runs"); do time_ms "$bin"; done | median > "$work/pelidorn"
echo "pelidorn window to first frame: median $(cat "$work/pelidorn") ms over $runs runs"

for _ in $(seq 1 "$runs"); do time_ms "$bin" --headless --help; done | median > "$work/console"
echo "pelidorn --headless --help (no window): median $(cat "$work/console") ms over $runs runs"
