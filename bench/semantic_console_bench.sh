#!/usr/bin/env bash
# Times the semantic console comparison against the histogram one on the same real files: a
# 6,400-line Python module and a 6,000-line C++ header of this machine, each against a copy
# with 1 % of its lines edited (a word changed on every 100th line that has one). The two
# commands alternate over several runs; the script prints the median wall time of each and
# their ratio (semantic / histogram) per file.
#
#   bench/semantic_console_bench.sh [runs]   (default 9; PELIDORN_BINARY overrides the program;
#                                             PELIDORN_BENCH_PYTHON / PELIDORN_BENCH_CPP the files)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="${PELIDORN_BINARY:-${PELIDORN_BUILD_DIR:-$root/build}/pelidorn}"
runs="${1:-9}"
[ -x "$bin" ] || { echo "build pelidorn first (scripts/build.sh --target pelidorn)" >&2; exit 2; }
python_file="${PELIDORN_BENCH_PYTHON:-$(ls /usr/lib/python3.*/_pydecimal.py 2>/dev/null | head -n1)}"
cpp_file="${PELIDORN_BENCH_CPP:-$(ls /usr/include/c++/*/bits/random.h 2>/dev/null | head -n1)}"

work="$(mktemp -d "${TMPDIR:-/tmp}/pelidorn_semantic_bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# Every 100th line that holds a word gets that word changed.
edit_one_percent() {
  awk '{ if (NR % 100 == 50 && match($0, /[A-Za-z_][A-Za-z_0-9]*/)) $0 = substr($0, 1, RSTART + RLENGTH - 1) "Edited" substr($0, RSTART + RLENGTH); print }' "$1"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
now() { date +%s.%N; }

time_one() { # algo left right
  local start end
  start=$(now)
  "$bin" --headless compare --algo "$1" --format unified "$2" "$3" > /dev/null || true
  end=$(now)
  echo "$end - $start" | bc
}

printf '%-34s %7s %10s %10s %6s\n' file lines histogram semantic ratio
for file in "$python_file" "$cpp_file"; do
  [ -n "$file" ] && [ -f "$file" ] || { echo "missing input: $file" >&2; continue; }
  ext="${file##*.}"
  cp "$file" "$work/left.$ext"
  edit_one_percent "$file" > "$work/right.$ext"
  : > "$work/h" ; : > "$work/s"
  for _ in $(seq "$runs"); do
    time_one histogram "$work/left.$ext" "$work/right.$ext" >> "$work/h"
    time_one semantic "$work/left.$ext" "$work/right.$ext" >> "$work/s"
  done
  h=$(median < "$work/h"); s=$(median < "$work/s")
  printf '%-34s %7d %10.3f %10.3f %6.2f\n' "$(basename "$file")" "$(wc -l < "$file")" "$h" "$s" "$(echo "$s / $h" | bc -l)"
done
