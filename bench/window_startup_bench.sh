#!/usr/bin/env bash
# Start-up of the window to its first painted frame: `pelidorn` with no arguments under a virtual
# display, told by PELIDORN_QUIT_AFTER_FIRST_PAINT to print the wall clock of its first drawn frame
# and end. The figure is that moment minus the moment the process was started (median of several
# runs); beside it the time to the process's exit (which adds tearing down), the console mode's
# start and exit (no display library: the part that is not the window's) and the machine's load.
#
#   bench/window_startup_bench.sh [runs]   (default 9; PELIDORN_BINARY overrides the program)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="${PELIDORN_BINARY:-${PELIDORN_BUILD_DIR:-$root/build}/pelidorn}"
runs="${1:-9}"
[ -x "$bin" ] || { echo "build pelidorn first (scripts/build.sh --target pelidorn pelidorn_window)" >&2; exit 2; }
if [ -z "${PELIDORN_IN_XVFB:-}" ]; then
  export PELIDORN_IN_XVFB=1
  exec "$(dirname "$0")/../scripts/with_virtual_display.sh" 1600x1000x24 "$0" "$@"
fi
work="$(mktemp -d "${TMPDIR:-/tmp}/pelidorn_bench.XXXXXX")"
# The runtime folder lives in memory as a desktop session's does (/run/user/<uid> is a tmpfs),
# so that the single-instance token's flush is not timed against this machine's disk.
shm=/dev/shm
[ -d "$shm" ] && [ -w "$shm" ] || shm="$work"
run="$(mktemp -d "$shm/pelidorn_bench_run.XXXXXX")"
trap 'rm -rf "$work" "$run"' EXIT
mkdir -p "$work/config/pelidorn"
chmod 700 "$run"
printf '[General]\neulaAccepted=true\ntutorialCompleted=true\nautoCheckUpdates=false\n' > "$work/config/pelidorn/settings.ini"
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$run" PELIDORN_QUIT_AFTER_FIRST_PAINT=1
unset QT_QPA_PLATFORM

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
now_ms() { date +%s%3N; }

"$bin" >/dev/null 2>&1 || true # warm the page cache
: > "$work/frame"; : > "$work/exit"
for _ in $(seq 1 "$runs"); do
  t0=$(now_ms)
  out=$("$bin" 2>/dev/null || true)
  t1=$(now_ms)
  frame=$(printf '%s\n' "$out" | sed -n 's/^first frame at \([0-9]*\) ms$/\1/p')
  [ -n "$frame" ] || { echo "no first frame reported" >&2; exit 1; }
  echo $((frame - t0)) >> "$work/frame"
  echo $((t1 - t0)) >> "$work/exit"
done
echo "pelidorn window to first frame: median $(median < "$work/frame") ms over $runs runs" \
     "(all: $(sort -n "$work/frame" | tr '\n' ' '))"
echo "pelidorn window start to exit: median $(median < "$work/exit") ms"
: > "$work/console"
for _ in $(seq 1 "$runs"); do
  t0=$(now_ms); "$bin" --headless --help >/dev/null 2>&1; t1=$(now_ms)
  echo $((t1 - t0)) >> "$work/console"
done
echo "pelidorn --headless --help (no window): median $(median < "$work/console") ms"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
