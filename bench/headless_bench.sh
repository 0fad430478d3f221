#!/usr/bin/env bash
# Times `pelidorn --headless compare` against the tools people already use on the same inputs:
# `git diff --no-index --histogram` on generated 25,000-line file pairs of three shapes (1 % of
# lines edited at scattered places; the same lines shuffled; two unrelated files), and `diff -rq`
# on two folder trees of 20,000 files. The two commands alternate over several runs; the script
# prints the median wall time of each and their ratio (pelidorn / peer) per shape. The console's
# start-up (`--headless --help`, 20 runs in each timed interval) is timed beside `git --version`, a process that does next to
# nothing, which shows what starting any process costs on the machine, and a comparison of two
# three-line files beside git's.
# With PELIDORN_BENCH_LARGE=1 it also compares two 200 MB text files (the machine's headers,
# concatenated) with three lines edited, and a 200 MB file with its copy, and prints the peak
# memory of one run of each command beside the times.
# With PELIDORN_BENCH_AGAINST=<another pelidorn binary> it times this program against that one
# instead of against the peers, on a 200 MB pair of numbered records with one line in 50 changed
# (unified with --ignore-case and json, which read and decode both files and make a string per
# line and a row per line; plain unified takes the byte path), and prints the load average
# before and after: the old and new builds of a change, alternated under the same load.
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
# Without a final line break each file is exactly 25,000 lines, so a pair stays at the 50,000-line
# total up to which the chosen algorithm aligns the whole files in one run.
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
# Short commands run `repeat` times in one timed interval, so that starting `date` itself (a
# process too) does not count in what is measured.
repeat=1
time_one() { # command... ; prints elapsed nanoseconds per run, ignores the exit code (1 = different)
  local t0 t1 k
  t0=$(now_ns)
  for ((k = 0; k < repeat; k++)); do "$@" > /dev/null 2>&1 || true; done
  t1=$(now_ns)
  echo $(((t1 - t0) / repeat))
}
median() { sort -n | awk '{ a[NR] = $1 } END { if (NR % 2) print a[(NR + 1) / 2]; else print int((a[NR / 2] + a[NR / 2 + 1]) / 2) }'; }

bench_pair() { # label pelidorn-compare-args -- peer-command...
  local label="$1"; shift
  local ours=()
  while [ "$1" != "--" ]; do ours+=("$1"); shift; done; shift
  bench_commands "$label" "$bin" --headless compare "${ours[@]}" -- "$@"
}

bench_commands() { # label our-command... -- peer-command...
  local label="$1"; shift
  local ours=() peer=()
  while [ "$1" != "--" ]; do ours+=("$1"); shift; done; shift
  peer=("$@")
  "${ours[@]}" > /dev/null 2>&1 || true # warm the page cache
  "${peer[@]}" > /dev/null 2>&1 || true
  local a=() b=()
  for ((i = 0; i < runs; i++)); do
    if ((i % 2 == 0)); then
      a+=("$(time_one "${ours[@]}")"); b+=("$(time_one "${peer[@]}")")
    else
      b+=("$(time_one "${peer[@]}")"); a+=("$(time_one "${ours[@]}")")
    fi
  done
  local ma mb
  ma=$(printf '%s\n' "${a[@]}" | median); mb=$(printf '%s\n' "${b[@]}" | median)
  awk -v l="$label" -v a="$ma" -v b="$mb" -v peer="${peer[0]}" \
    'BEGIN { printf "%-10s pelidorn %8.1f ms   %-4s %8.1f ms   ratio %.2f\n", l, a / 1e6, peer, b / 1e6, a / b }'
  if [ -n "${memory:-}" ] && [ -x /usr/bin/time ]; then
    local ka kb
    # (the exit code is the command's own: 1 = different)
    ka=$({ /usr/bin/time -f %M "${ours[@]}" 2>&1 >/dev/null || true; } | tail -1)
    kb=$({ /usr/bin/time -f %M "${peer[@]}" 2>&1 >/dev/null || true; } | tail -1)
    awk -v a="$ka" -v b="$kb" -v peer="${peer[0]}" \
      'BEGIN { printf "%-10s pelidorn %8.0f MB   %-4s %8.0f MB   peak memory\n", "", a / 1024, peer, b / 1024 }'
  fi
}

if [ -n "${PELIDORN_BENCH_AGAINST:-}" ]; then
  against="$PELIDORN_BENCH_AGAINST"
  [ -x "$against" ] || { echo "PELIDORN_BENCH_AGAINST is no program: $against" >&2; exit 2; }
  awk -v left="$work/records_left.txt" -v right="$work/records_right.txt" 'BEGIN {
    for (i = 0; size < 200000000; i++) {
      line = sprintf("record %d holds the value %d and a note", i, (i * 31) % 100003)
      print line > left
      if (i % 50 == 0) printf "record %d was changed\n", i > right; else print line > right
      size += length(line) + 1
    }
  }'
  echo "median of $runs alternating runs, this build against $against; load $(cut -d' ' -f1-3 /proc/loadavg)"
  memory=1
  for format in "unified --ignore-case" json; do
    # (the format is split into its words on purpose)
    # shellcheck disable=SC2086
    bench_commands "${format%% *}" "$bin" --headless compare --format $format "$work/records_left.txt" \
      "$work/records_right.txt" -- "$against" --headless compare --format $format "$work/records_left.txt" \
      "$work/records_right.txt"
  done
  echo "load $(cut -d' ' -f1-3 /proc/loadavg)"
  exit 0
fi

echo "median of $runs alternating runs; $lines lines per file, folders of 20,000 files"
gitdiff=(git -c core.fsmonitor=false diff --no-index --no-ext-diff --no-textconv --histogram)
bench_pair "1%"        "$work/base.txt" "$work/edited.txt"    -- "${gitdiff[@]}" "$work/base.txt" "$work/edited.txt"
bench_pair "shuffled"  "$work/base.txt" "$work/shuffled.txt"  -- "${gitdiff[@]}" "$work/base.txt" "$work/shuffled.txt"
bench_pair "unrelated" "$work/base.txt" "$work/unrelated.txt" -- "${gitdiff[@]}" "$work/base.txt" "$work/unrelated.txt"
bench_pair "folders"   "$work/left" "$work/right"             -- diff -rq "$work/left" "$work/right"
repeat=20
bench_commands "start-up" "$bin" --headless --help -- git --version
# A comparison of two three-line files is start-up and little else.
printf 'a\nb\nc\n' > "$work/tiny_left.txt"; printf 'a\nB\nc\n' > "$work/tiny_right.txt"
bench_pair "tiny"      "$work/tiny_left.txt" "$work/tiny_right.txt" -- "${gitdiff[@]}" "$work/tiny_left.txt" "$work/tiny_right.txt"
repeat=1

if [ "${PELIDORN_BENCH_LARGE:-}" = 1 ]; then
  # 200 MB of real text: the machine's C and C++ headers one after the other, whole lines only.
  # (head ends the pipe early, so the writers before it stop on a broken pipe: not a failure.)
  { find /usr/include -type f \( -name '*.h' -o -name '*.hpp' \) -print0 | sort -z | xargs -0 cat 2>/dev/null |
    head -c 200000000 | awk 'BEGIN { RS = "\n"; ORS = "\n" } { print }' > "$work/large.txt"; } || true
  cp "$work/large.txt" "$work/large_copy.txt"
  # Three lines edited, at a quarter, half and three quarters of the file.
  awk -v n="$(wc -l < "$work/large.txt")" 'NR == int(n / 4) || NR == int(n / 2) || NR == int(3 * n / 4) {
    print $0 " // edited"; next } { print }' "$work/large.txt" > "$work/large_edited.txt"
  memory=1
  bench_pair "200 MB"    "$work/large.txt" "$work/large_edited.txt" -- "${gitdiff[@]}" "$work/large.txt" "$work/large_edited.txt"
  bench_pair "identical" "$work/large.txt" "$work/large_copy.txt"   -- "${gitdiff[@]}" "$work/large.txt" "$work/large_copy.txt"
  memory=
fi
