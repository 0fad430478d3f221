#!/usr/bin/env bash
# Time and memory of the PDF engine against poppler on a corpus made by scripts/pdf_corpus.sh. Neither side's
# process start counts: ours are timed inside the process, poppler's are CPU seconds (user + system) of whole
# runs less those of the same tool on a blank one-page file, the median of RUNS:
#  - extraction: `pdf_text_bench --runs` (open and extract every page; the CPU time of the median run, so that
#    both sides count CPU time and the load of other processes counts for neither) against
#    `pdftotext -raw FILE /dev/null`, per file and summed over the corpus; the wall time of ours is shown too;
#  - rendering, per page: `pdf_render_bench --runs RUNS FILE all` (every page as the page view renders it: parse,
#    interpret, record, rasterise at 72 dpi; the mean of the pages' medians) against `pdftoppm -r 72` (PPM
#    output) of the file's pages repeated by qpdf to at least 20 pages, divided by their count;
#  - memory: the peak resident size of extracting a document of at least 2,000 pages, `pdf_text_bench` against
#    `pdftotext`; without BIG.pdf one is joined by qpdf from the corpus's TeX Live manuals, repeated.
#
#   bench/pdf_corpus_bench.sh CORPUS_DIR [RUNS] [BIG.pdf]        (default 3 runs)
#   PDF_BENCH_TEXT_ONLY=1 bench/pdf_corpus_bench.sh ...          (extraction and memory, no rendering)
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

# Median CPU milliseconds of a command run $runs times.
cpu_ms() {
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -f '%U %S' -o "$tmp/time" "$@" >/dev/null 2>&1 || true
    awk '{printf "%d\n", ($1 + $2) * 1000}' "$tmp/time"
  done | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'
}
positive() { echo "$1" | awk '{print ($1 < 1 ? 1 : $1)}'; }

printf '%%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj 2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>endobj\ntrailer<</Root 1 0 R>>\n%%%%EOF\n' >"$tmp/blank.pdf"
totext0=$(cpu_ms pdftotext -raw "$tmp/blank.pdf" /dev/null)
toppm0=$(cpu_ms pdftoppm -r 72 "$tmp/blank.pdf" "$tmp/ref")
echo "poppler's process start (CPU ms): pdftotext $totext0, pdftoppm $toppm0"

ours_total=0 theirs_total=0 wall_total=0
ratios=()
printf '%-34s %8s %9s %6s | %5s %9s %9s %6s\n' file extract pdftotext ratio pages "render/p" "ppm/p" ratio
for f in "$corpus"/*.pdf; do
  name=$(basename "$f")
  pages=$(pdfinfo "$f" 2>/dev/null | awk '/^Pages:/ {print $2}')
  [ -n "$pages" ] || continue
  line=$("$text" --runs "$runs" "$f" 2>/dev/null)
  ours=$(echo "$line" | sed -n 's/.*cpu \([0-9.]*\) ms.*/\1/p')
  wall=$(echo "$line" | sed -n 's/.*median \([0-9.]*\) ms.*/\1/p')
  wall_total=$(echo "$wall_total + $wall" | bc)
  theirs=$(positive $(($(cpu_ms pdftotext -raw "$f" /dev/null) - totext0)))
  ours_total=$(echo "$ours_total + $ours" | bc)
  theirs_total=$((theirs_total + theirs))
  if [ -n "${PDF_BENCH_TEXT_ONLY:-}" ]; then # extraction and memory only
    printf '%-34s %8s %9s %6s\n' "$name" "$ours" "$theirs" "$(echo "scale=2; $ours / $theirs" | bc)"
    continue
  fi
  copies=()
  for ((k = 0; k * pages < 20; k++)); do copies+=("$f" 1-z); done
  qpdf --empty --pages "${copies[@]}" -- "$tmp/rep.pdf" 2>/dev/null || [ -f "$tmp/rep.pdf" ]
  r=$("$render" --runs "$runs" "$f" all "$tmp/x.png" 2>/dev/null | sed -n 's/.*mean \([0-9.]*\) ms a page.*/\1/p')
  p=$(echo "scale=1; $(positive $(($(cpu_ms pdftoppm -r 72 "$tmp/rep.pdf" "$tmp/ref") - toppm0))) / $((k * pages))" | bc)
  rm -f "$tmp"/ref* "$tmp/rep.pdf"
  ratio=$(echo "scale=2; $r / $p" | bc)
  ratios+=("$ratio")
  printf '%-34s %8s %9s %6s | %5s %9s %9s %6s\n' "$name" "$ours" "$theirs" "$(echo "scale=2; $ours / $theirs" | bc)" \
    "$pages" "$r" "$p" "$ratio"
done
echo "extraction total (CPU): ours $ours_total ms (wall $wall_total ms), pdftotext $theirs_total ms, ratio $(echo "scale=2; $ours_total / $theirs_total" | bc)"
echo "load average during the run: $(cut -d' ' -f1-3 /proc/loadavg)"
[ ${#ratios[@]} -eq 0 ] || printf '%s\n' "${ratios[@]}" | sort -n |
  awk '{a[NR]=$1} END {printf "rendering against pdftoppm: median ratio %s, worst %s over %d files\n", a[int((NR+1)/2)], a[NR], NR}'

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
