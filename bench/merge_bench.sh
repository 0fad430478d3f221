#!/usr/bin/env bash
# Times the whole merge of two 150,000-line triples against `git merge-file -p` on the same files,
# and the console comparison of base and left against `git diff --no-index`, in one run: the
# commands alternate over several runs; the script prints the median wall time of each, their
# ratio, and the peak memory of one run of each. Both merges are timed writing to standard output.
# It also checks that both merges give the same text and the same number of conflicts.
#
# The triples: "headers" is 150,000 lines of the machine's C headers (valid UTF-8 lines only);
# "generated" is 150,000 source-like lines with few repeats. Each side edits, inserts and deletes
# lines at its own scattered places, a few of them next to the other side's.
#
#   bench/merge_bench.sh [runs]        (default 5; PELIDORN_BUILD_DIR overrides the build folder)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PELIDORN_BUILD_DIR:-$root/build}"
merge="$build/bench/merge_files_bench"
bin="$build/pelidorn"
runs="${1:-5}"
[ -x "$merge" ] && [ -x "$bin" ] || { echo "build merge_files_bench and pelidorn first" >&2; exit 2; }

work="$(mktemp -d "${TMPDIR:-/tmp}/pelidorn_merge_bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
lines=150000

mkdir -p "$work/headers" "$work/generated"
{ find /usr/include -type f -name '*.h' -print0 | sort -z | xargs -0 cat 2>/dev/null |
  iconv -f utf-8 -t utf-8 -c | head -n "$lines" > "$work/headers/base.txt"; } || true
awk -v n="$lines" 'BEGIN { srand(3); for (i = 1; i <= n; i++)
  printf "    value_%d = compute(%d, \"text %d\", buffer[%d]);\n", i, int(rand() * 97), int(rand() * 1009), i % 64 }' \
  > "$work/generated/base.txt"
for t in headers generated; do
  awk 'NR % 500 == 17 { print $0 " /* left */"; next } NR % 2000 == 900 { next } { print }
       NR % 3000 == 5 { print "inserted by the left" }' "$work/$t/base.txt" > "$work/$t/left.txt"
  awk 'NR % 700 == 350 { print $0 " /* right */"; next } NR % 2500 == 1200 { print "inserted by the right" }
       NR % 10000 == 18 { print "next to the left" } { print }' "$work/$t/base.txt" > "$work/$t/right.txt"
done

now_ns() { date +%s%N; }
time_one() { local t0 t1; t0=$(now_ns); "$@" > /dev/null 2>&1 || true; t1=$(now_ns); echo $((t1 - t0)); }
median() { sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : int((a[NR / 2] + a[NR / 2 + 1]) / 2) }'; }
peak_kb() { { /usr/bin/time -f %M "$@" 2>&1 >/dev/null || true; } | tail -1; }

compare() { # label -- ours... -- peer...
  local label="$1"; shift; shift
  local ours=() peer=() a=() b=()
  while [ "$1" != "--" ]; do ours+=("$1"); shift; done; shift
  peer=("$@")
  "${ours[@]}" > /dev/null 2>&1 || true
  "${peer[@]}" > /dev/null 2>&1 || true
  for ((i = 0; i < runs; i++)); do
    if ((i % 2 == 0)); then a+=("$(time_one "${ours[@]}")"); b+=("$(time_one "${peer[@]}")")
    else b+=("$(time_one "${peer[@]}")"); a+=("$(time_one "${ours[@]}")"); fi
  done
  local ma mb ka kb
  ma=$(printf '%s\n' "${a[@]}" | median); mb=$(printf '%s\n' "${b[@]}" | median)
  ka=$(peak_kb "${ours[@]}"); kb=$(peak_kb "${peer[@]}")
  awk -v l="$label" -v a="$ma" -v b="$mb" -v ka="$ka" -v kb="$kb" 'BEGIN {
    printf "%-22s pelidorn %7.1f ms %5.0f MB   git %7.1f ms %5.0f MB   time ratio %.2f   memory ratio %.2f\n",
      l, a / 1e6, ka / 1024, b / 1e6, kb / 1024, a / b, ka / kb }'
}

echo "median of $runs alternating runs; $lines-line files"
for t in headers generated; do
  d="$work/$t"
  set +e
  "$merge" "$d/base.txt" "$d/left.txt" "$d/right.txt" "$d/ours.txt"; ours_conflicts=$?
  git merge-file -p -L LEFT -L BASE -L RIGHT "$d/left.txt" "$d/base.txt" "$d/right.txt" > "$d/git.txt"; git_conflicts=$?
  set -e
  if [ "$ours_conflicts" = "$git_conflicts" ] && cmp -s "$d/ours.txt" "$d/git.txt"; then same="same text"; else same="DIFFERENT text"; fi
  echo "$t: $ours_conflicts conflicts (git: $git_conflicts), $same"
  # Like with like: both merges write their result to standard output (saving to a file would
  # add our atomic replace and its flush to disk, which git's -p does not do).
  compare "merge $t" -- "$merge" "$d/base.txt" "$d/left.txt" "$d/right.txt" \
    -- git merge-file -p -L LEFT -L BASE -L RIGHT "$d/left.txt" "$d/base.txt" "$d/right.txt"
  compare "compare $t" -- "$bin" --headless compare "$d/base.txt" "$d/left.txt" \
    -- git -c core.fsmonitor=false diff --no-index --no-ext-diff --no-textconv "$d/base.txt" "$d/left.txt"
done
