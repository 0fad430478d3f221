#!/usr/bin/env bash
# Times `pelidorn --headless compare` against the tools people already use on the same inputs:
# `git diff --no-index --histogram` on generated 25,000-line file pairs of three shapes (1 % of
# lines edited at scattered places; the same lines shuffled; two unrelated files), and `diff -rq`
# on two folder trees of 20,000 files. The two commands alternate over several runs; the script
# prints the median wall time of each and their ratio (pelidorn / peer) per shape.
#
#   bench/headless_bench.sh [runs]        (default 7; PELIDORN_BINARY overrides the program)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="${PELIDORN_BINARY:-${PELIDORN_BUILD_DIR:-$root/build}/pelidorn}"
runs="${1:-7}"
[ -x "$bin" ] || { echo "build pelidorn first (scripts/build.sh --target pelidorn)" >&2; exit 2; }
command -v git >/dev/null && command -v diff >/dev/null || { echo "needs git and diff" >&2; exit 2; }

work="$(mktemp -d "${TMPDIR:-/tmp}/pelidorn_bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
lines=25000

# Deterministic text: words drawn by awk's generator with a fixed seed.
gen_lines() { # seed count
  awk -v seed="$1" -v n="$2" 'BEGIN {
    srand(seed)
    split("alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi rho sigma tau upsilon phi chi psi omega return value index count result buffer", w, " ")
    for (i = 1; i <= n; i++) {
      k = 3 + int(rand() * 8); s = sprintf("    line %d:", i)
      for (j = 0; j < k; j++) s = s " " w[1 + int(rand() * 30)]
      print s
    }
  }'
}

gen_lines 1 "$lines" > "$work/base.txt"
# 1 %: every 100th line rewritten, at scattered places.
awk 'NR % 100 == 37 { print $0 " (edited)"; next } { print }' "$work/base.txt" > "$work/edited.txt"
# Shuffled: the same lines in a fixed random order.
awk 'BEGIN { srand(7) } { printf "%.9f\t%s\n", rand(), $0 }' "$work/base.txt" | sort -k1,1 | cut -f2- > "$work/shuffled.txt"
# Unrelated: different words, different line numbers.
gen_lines 99 "$lines" | sed 's/line /row /' > "$work/unrelated.txt"
# Without a final line break each file is exactly 25,000 lines for the line diff; with one, the
# empty last line would put a pair over the 50,000-line total above which the engine stops
# aligning and pairs lines by index, and the benchmark would time that shortcut instead.
for f in base edited shuffled unrelated; do truncate -s -1 "$work/$f.txt"; done

# Folder trees: 200 folders x 100 files; a few files changed, added and removed on the right.
mk_tree() { # dir variant
  awk -v dir="$1" -v variant="$2" 'BEGIN {
    for (d = 0; d < 200; d++) {
      sub_ = sprintf("%s/pkg%03d", dir, d); system("mkdir -p " sub_)
      for (f = 0; f < 100; f++) {
        if (variant == "right" && d % 50 == 3 && f == 5) continue            # removed
        path = sprintf("%s/file%03d.txt", sub_, f)
        body = sprintf("package %d file %d\n", d, f)
        if (variant == "right" && d % 40 == 7 && f % 25 == 1) body = body "changed\n"
        printf "%s", body > path; close(path)
      }
      if (variant == "right" && d % 60 == 11) { path = sub_ "/extra.txt"; print "new" > path; close(path) }
    }
  }'
}
mk_tree "$work/left" left
mk_tree "$work/right" right

now_ns() { date +%s%N; }
time_one() { # command... ; prints elapsed nanoseconds, ignores the exit code (1 = different)
  local t0 t1
  t0=$(now_ns)
  "$@" > /dev/null 2>&1 || true
  t1=$(now_ns)
  echo $((t1 - t0))
}
median() { sort -n | awk '{ a[NR] = $1 } END { if (NR % 2) print a[(NR + 1) / 2]; else print int((a[NR / 2] + a[NR / 2 + 1]) / 2) }'; }

bench_pair() { # label pelidorn-args -- peer-command...
  local label="$1"; shift
  local ours=() peer=()
  while [ "$1" != "--" ]; do ours+=("$1"); shift; done; shift
  peer=("$@")
  "$bin" --headless compare "${ours[@]}" > /dev/null 2>&1 || true # warm the page cache
  "${peer[@]}" > /dev/null 2>&1 || true
  local a=() b=()
  for ((i = 0; i < runs; i++)); do
    if ((i % 2 == 0)); then
      a+=("$(time_one "$bin" --headless compare "${ours[@]}")"); b+=("$(time_one "${peer[@]}")")
    else
      b+=("$(time_one "${peer[@]}")"); a+=("$(time_one "$bin" --headless compare "${ours[@]}")")
    fi
  done
  local ma mb
  ma=$(printf '%s\n' "${a[@]}" | median); mb=$(printf '%s\n' "${b[@]}" | median)
  awk -v l="$label" -v a="$ma" -v b="$mb" -v peer="${peer[0]}" \
    'BEGIN { printf "%-10s pelidorn %8.1f ms   %-4s %8.1f ms   ratio %.2f\n", l, a / 1e6, peer, b / 1e6, a / b }'
}

echo "median of $runs alternating runs; $lines lines per file, folders of 20,000 files"
gitdiff=(git -c core.fsmonitor=false diff --no-index --no-ext-diff --no-textconv --histogram)
bench_pair "1%"        "$work/base.txt" "$work/edited.txt"    -- "${gitdiff[@]}" "$work/base.txt" "$work/edited.txt"
bench_pair "shuffled"  "$work/base.txt" "$work/shuffled.txt"  -- "${gitdiff[@]}" "$work/base.txt" "$work/shuffled.txt"
bench_pair "unrelated" "$work/base.txt" "$work/unrelated.txt" -- "${gitdiff[@]}" "$work/base.txt" "$work/unrelated.txt"
bench_pair "folders"   "$work/left" "$work/right"             -- diff -rq "$work/left" "$work/right"
