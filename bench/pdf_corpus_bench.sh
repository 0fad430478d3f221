#!/usr/bin/env bash
# Time and memory of the PDF engine against poppler on a corpus made by scripts/pdf_corpus.sh. Neither side's
# process start counts: ours are timed inside the process, poppler's are CPU seconds (user + system) of whole
# runs less those of the same tool on a blank one-page file, the median of RUNS:
#  - extraction: `pdf_text_bench --runs` (open and extract every page; the CPU time of the median run, so that
#    both sides count CPU time and the load of other processes counts for neither) against
#    `pdftotext -raw FILE /dev/null`, per file and summed over the corpus;
#  - rendering, per page: `pdf_render_bench --runs RUNS FILE all` (every page as the page view shows it: parse,
#    interpret in the worker, record on the main thread, draw the picture into a white 72 dpi image; the mean of
#    the pages' least process CPU times over RUNS) against `pdftoppm -r 72 REP.pdf >/dev/null` (PPM to standard output
#    thrown away, its cheapest form), where REP.pdf holds the file's pages repeated to at least 20 pages from
#    separate copies of the file, so that poppler loads every copy's fonts again as the page view does for every
#    page (copies of one file name would share them): CPU time (getrusage, microseconds) less that of the same
#    command on a blank one-page file, divided by the page count, the least of RUNS. The least of several runs
#    is the one least disturbed by other work: on a shared machine medians move by a factor of two;
#  - memory: the peak resident size of extracting a document of at least 2,000 pages, `pdf_text_bench` against
#    `pdftotext`; without BIG.pdf one is joined by qpdf from the corpus's TeX Live manuals, repeated.
#
#   bench/pdf_corpus_bench.sh CORPUS_DIR [RUNS] [BIG.pdf]        (default 3 runs)
# PDF_BENCH_RENDER_ONLY=1 times the rendering alone (no extraction, no memory); PDF_BENCH_TEXT_ONLY=1 the
# extraction and memory alone.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PELIDORN_BUILD_DIR:-$root/build}"
corpus="${1:?usage: pdf_corpus_bench.sh CORPUS_DIR [RUNS] [BIG.pdf]}"
runs="${2:-3}"
big="${3:-}"
for tool in pdf_text_bench pdf_render_bench; do
  [ -x "$build/bench/$tool" ] || { echo "build it first (scripts/build.sh --target $tool)" >&2; exit 2; }
done
export QT_QPA_PLATFORM=offscreen
tmp="$(mktemp -d "${TMPDIR:-/tmp}/pelidorn_pdfbench.XXXXXX")"
trap 'rm -rf "$tmp"' EXIT
text="$build/bench/pdf_text_bench"
render="$build/bench/pdf_render_bench"

# Median CPU milliseconds of a command run $runs times (getrusage: microseconds, where time(1) counts in
# hundredths of a second, coarser than a small file's whole extraction).
cpu_ms() {
  /usr/bin/python3 - "$runs" "$@" <<'PY'
import resource, subprocess, sys
ts = []
for _ in range(int(sys.argv[1])):
    a = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(sys.argv[2:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    b = resource.getrusage(resource.RUSAGE_CHILDREN)
    ts.append((b.ru_utime - a.ru_utime + b.ru_stime - a.ru_stime) * 1000)
print("%.2f" % sorted(ts)[len(ts) // 2])
PY
}
positive() { echo "$1" | awk '{print ($1 < 0.01 ? 0.01 : $1)}'; }
# CPU milliseconds a page of `pdftoppm -r 72` on FILE's pages repeated from separate copies, less its start.
pdftoppm_page_ms() {
  /usr/bin/python3 - "$runs" "$tmp" "$@" <<'PY'
import os, resource, shutil, subprocess, sys
runs, tmp, path, pages = int(sys.argv[1]), sys.argv[2], sys.argv[3], int(sys.argv[4])
copies = -(-20 // pages)
args = []
for i in range(copies):
    shutil.copyfile(path, os.path.join(tmp, "copy%d.pdf" % i))
    args += [os.path.join(tmp, "copy%d.pdf" % i), "1-z"]
rep = os.path.join(tmp, "rep.pdf")
subprocess.run(["qpdf", "--empty", "--pages"] + args + ["--", rep], stderr=subprocess.DEVNULL)
def cpu(cmd):
    ts = []
    for _ in range(runs):
        a = resource.getrusage(resource.RUSAGE_CHILDREN)
        subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        b = resource.getrusage(resource.RUSAGE_CHILDREN)
        ts.append((b.ru_utime - a.ru_utime + b.ru_stime - a.ru_stime) * 1000)
    return min(ts)
start = cpu(["pdftoppm", "-r", "72", os.path.join(tmp, "blank.pdf")])
print("%.2f" % max(0.01, (cpu(["pdftoppm", "-r", "72", rep]) - start) / (copies * pages)))
for i in range(copies):
    os.remove(os.path.join(tmp, "copy%d.pdf" % i))
os.remove(rep)
PY
}

printf '%%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj 2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>endobj\ntrailer<</Root 1 0 R>>\n%%%%EOF\n' >"$tmp/blank.pdf"
totext0=$(cpu_ms pdftotext -raw "$tmp/blank.pdf" /dev/null)
toppm0=$(cpu_ms pdftoppm -r 72 "$tmp/blank.pdf")
echo "poppler's process start (CPU ms): pdftotext $totext0, pdftoppm $toppm0"

ours_total=0 theirs_total=0
ratios=() producers=()
printf '%-34s %8s %9s %6s | %5s %9s %9s %6s\n' file extract pdftotext ratio pages "render/p" "ppm/p" ratio
for f in "$corpus"/*.pdf; do
  name=$(basename "$f")
  pages=$(pdfinfo "$f" 2>/dev/null | awk '/^Pages:/ {print $2}')
  [ -n "$pages" ] || continue
  if [ -z "${PDF_BENCH_RENDER_ONLY:-}" ]; then
  ours=$("$text" --runs "$runs" "$f" 2>/dev/null | sed -n 's/.*cpu \([0-9.]*\) ms.*/\1/p')
  theirs=$(positive "$(echo "$(cpu_ms pdftotext -raw "$f" /dev/null) - $totext0" | bc)")
  ours_total=$(echo "$ours_total + $ours" | bc)
  theirs_total=$(echo "$theirs_total + $theirs" | bc)
  else ours=0 theirs=1; fi
  if [ -n "${PDF_BENCH_TEXT_ONLY:-}" ]; then
    printf '%-34s %8s %9s %6s\n' "$name" "$ours" "$theirs" "$(echo "scale=2; $ours / $theirs" | bc)"
    continue
  fi
  r=$("$render" --runs "$runs" "$f" all "$tmp/x.png" 2>/dev/null | sed -n 's/.*cpu least \([0-9.]*\) ms a page.*/\1/p')
  p=$(pdftoppm_page_ms "$f" "$pages")
  ratio=$(echo "scale=2; $r / $p" | bc)
  ratios+=("$ratio")
  producers+=("$(echo "$name" | sed -E 's/^(gs|qpdf)-/\1:/; s/-.*//') $ratio")
  printf '%-34s %8s %9s %6s | %5s %9s %9s %6s\n' "$name" "$ours" "$theirs" "$(echo "scale=2; $ours / $theirs" | bc)" \
    "$pages" "$r" "$p" "$ratio"
done
echo "load average during the run: $(cut -d' ' -f1-3 /proc/loadavg)"
[ -n "${PDF_BENCH_RENDER_ONLY:-}" ] || echo "extraction total (CPU): ours $ours_total ms, pdftotext $theirs_total ms, ratio $(echo "scale=2; $ours_total / $theirs_total" | bc)"
[ -n "${PDF_BENCH_TEXT_ONLY:-}" ] || printf '%s\n' "${ratios[@]}" | sort -n |
  awk '{a[NR]=$1} END {printf "rendering against pdftoppm: median ratio %s, worst %s over %d files\n", a[int((NR+1)/2)], a[NR], NR}'

[ -n "${PDF_BENCH_TEXT_ONLY:-}" ] || printf '%s\n' "${producers[@]}" |
  awk '{n[$1]++; s[$1]+=log($2)} END {for (p in n) printf "rendering %s: geometric mean ratio %.2f over %d files\n", p, exp(s[p]/n[p]), n[p]}' | sort
[ -z "${PDF_BENCH_RENDER_ONLY:-}" ] || exit 0
if [ -z "$big" ] && command -v qpdf >/dev/null && compgen -G "$corpus/texdoc-*.pdf" >/dev/null; then
  parts=()
  total=0
  while [ "$total" -lt 2000 ]; do
    for f in "$corpus"/texdoc-*.pdf; do
      parts+=("$f")
      total=$((total + $(pdfinfo "$f" | awk '/^Pages:/ {print $2}')))
    done
  done
  big="$tmp/big.pdf"
  qpdf --empty --pages "${parts[@]}" -- "$big" 2>/dev/null || [ -f "$big" ]
  echo "joined $(pdfinfo "$big" | awk '/^Pages:/ {print $2}') pages from ${#parts[@]} manuals ($(($(stat -c %s "$big") / 1048576)) MiB)"
fi
if [ -n "$big" ]; then
  peak() { /usr/bin/time -f '%M' -o "$tmp/peak" "$@" >/dev/null 2>&1 || true; cat "$tmp/peak"; }
  ours_kb=$(peak "$text" "$big")
  theirs_kb=$(peak pdftotext -raw "$big" /dev/null)
  echo "peak memory extracting $(basename "$big"): ours $((ours_kb / 1024)) MiB, pdftotext $((theirs_kb / 1024)) MiB, ratio $(echo "scale=2; $ours_kb / $theirs_kb" | bc)"
fi
