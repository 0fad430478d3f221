#!/usr/bin/env bash
# Opening a 1,000-page PDF and reading every page's content bytes, against `qpdf --check` on the
# same file (which also parses every object and decodes every stream). The input is written by a
# python script (text pages with Flate content streams under a two-level page tree), then by
# qpdf in two forms: classic cross-reference table, and object streams with an xref stream.
# Prints the median wall time of each over several runs.
#
#   bench/pdf_open_bench.sh [runs]        (default 7; needs qpdf and python3)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PELIDORN_BUILD_DIR:-$root/build}"
bench="$build/bench/pdf_open_bench"
runs="${1:-7}"
[ -x "$bench" ] || { echo "build it first (scripts/build.sh --target pdf_open_bench)" >&2; exit 2; }
command -v qpdf >/dev/null || { echo "needs qpdf" >&2; exit 2; }

work="$(mktemp -d "${TMPDIR:-/tmp}/pelidorn_bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

python3 - "$work/raw.pdf" <<'PY'
import sys, zlib, random
random.seed(1000)
words = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi rho sigma".split()
pages = 1000
objs = {}
objs[1] = b"<< /Type /Catalog /Pages 2 0 R >>"
objs[3] = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"
first_page = 10
groups = []
for g in range(pages // 10):
    node = 5000 + g
    kids = []
    for k in range(10):
        i = g * 10 + k
        pnum, cnum = first_page + 2 * i, first_page + 2 * i + 1
        lines = [b"BT /F1 10 Tf 12 TL 50 750 Td"]
        for l in range(45):
            text = " ".join(random.choice(words) for _ in range(9))
            lines.append(b"(Page %d line %d: %s) '" % (i + 1, l + 1, text.encode()))
        lines.append(b"ET")
        data = zlib.compress(b"\n".join(lines), 6)
        objs[cnum] = b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(data) + data + b"\nendstream"
        objs[pnum] = b"<< /Type /Page /Parent %d 0 R /Contents %d 0 R >>" % (node, cnum)
        kids.append(b"%d 0 R" % pnum)
    objs[node] = b"<< /Type /Pages /Parent 2 0 R /Count 10 /Kids [%s] >>" % b" ".join(kids)
    groups.append(b"%d 0 R" % node)
objs[2] = (b"<< /Type /Pages /Count %d /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Kids [%s] >>"
           % (pages, b" ".join(groups)))
out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
offsets = {}
for n in sorted(objs):
    offsets[n] = len(out)
    out += b"%d 0 obj\n" % n + objs[n] + b"\nendobj\n"
size = max(objs) + 1
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % size
for n in range(1, size):
    out += (b"%010d 00000 n \n" % offsets[n]) if n in offsets else b"0000000000 65535 f \n"
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref)
open(sys.argv[1], "wb").write(out)
PY
qpdf --object-streams=disable "$work/raw.pdf" "$work/classic.pdf"
qpdf --object-streams=generate "$work/raw.pdf" "$work/objstm.pdf"

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
now_ms() { date +%s%N | awk '{printf "%.3f", $1/1000000}'; }

for kind in classic objstm; do
  f="$work/$kind.pdf"
  qpdf_times=()
  for _ in $(seq "$runs"); do
    t0=$(now_ms); qpdf --check "$f" >/dev/null; t1=$(now_ms)
    qpdf_times+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.3f", b-a}')")
  done
  qpdf_med="$(printf '%s\n' "${qpdf_times[@]}" | median)"
  ours="$(PELIDORN_PDF_BENCH_FILE="$f" "$bench" --benchmark_repetitions="$runs" \
           --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null \
          | awk -F, '/_median"/ {print $3}')"
  printf '%-8s %s bytes  pelidorn open+content median %8.2f ms   qpdf --check median %8.2f ms   ratio %.3f\n' \
    "$kind" "$(stat -c %s "$f")" "$ours" "$qpdf_med" "$(awk -v a="$ours" -v b="$qpdf_med" 'BEGIN {print a/b}')"
done
