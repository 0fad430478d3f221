#!/usr/bin/env bash
# Regenerates tests/fixtures/pdf/ with tools that are not this program: python3-reportlab and
# groff + ghostscript's ps2pdf write the source documents, qpdf makes the structural variants,
# python damages copies, and poppler's pdfinfo records what each file holds (expected.txt):
#   <file> pages=<n> rotate=<r1,r2,...> boxes=<x0 y0 x1 y1;...>    or    <file> error=<class>
# Needs: qpdf poppler-utils (pdftocairo too) ghostscript groff python3-reportlab fonts-liberation2 texlive-latex-base
# (not needed to run the tests).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$root/tests/fixtures/pdf"
py=/usr/bin/python3
work="$(mktemp -d "${TMPDIR:-/tmp}/pelidorn_pdffix.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
export SOURCE_DATE_EPOCH=1700000000

# Source: three pages of different sizes with a little text each.
"$py" - "$work/source.pdf" <<'PY'
import sys
from reportlab.pdfgen import canvas
from reportlab.lib.pagesizes import letter, A4, landscape
c = canvas.Canvas(sys.argv[1], pagesize=letter, invariant=1)
c.setTitle("Pelidorn fixture")
for i, size in enumerate([letter, landscape(A4), (300, 200)]):
    c.setPageSize(size)
    c.setFont("Helvetica", 12)
    c.drawString(36, size[1] - 48, "Page %d of the fixture document." % (i + 1))
    c.drawString(36, size[1] - 64, "The quick brown fox jumps over the lazy dog.")
    c.showPage()
c.save()
PY

qpdf --deterministic-id --object-streams=disable "$work/source.pdf" "$out/classic.pdf"
qpdf --deterministic-id --object-streams=generate "$work/source.pdf" "$out/objstm.pdf"
qpdf --deterministic-id --linearize "$work/source.pdf" "$out/linearized.pdf"
qpdf --deterministic-id --qdf --object-streams=disable "$work/source.pdf" "$out/qdf.pdf"
qpdf --deterministic-id --rotate=+90:2 --rotate=-90:3 "$work/source.pdf" "$out/rotated.pdf"
# AES-256 salts are random: this one file differs on every run.
qpdf --static-id --encrypt "" owner 256 -- "$work/source.pdf" "$out/encrypted.pdf"

# groff through ghostscript: a second producer with its own object layout.
printf '.TH FIXTURE 1\n.SH NAME\nfixture \\- a groff page\n.SH DESCRIPTION\nThis page was written by groff and ps2pdf.\n.bp\nSecond page.\n' \
  | groff -man -Tps > "$work/groff.ps"
ps2pdf -dCompatibilityLevel=1.5 "$work/groff.ps" "$out/groff.pdf"

# Hand-made variants of the classic file.
"$py" - "$out" <<'PY'
import re, sys, os
out = sys.argv[1]
src = open(os.path.join(out, "classic.pdf"), "rb").read()

def startxref(data):
    return int(re.findall(rb"startxref\s+(\d+)", data)[-1])

def trailer_size(data):
    return int(re.findall(rb"/Size (\d+)", data)[-1])

# Incremental update: the first page gets a new MediaBox and a Rotate in an appended section
# whose xref names the old one through Prev.
m = re.search(rb"(\d+) 0 obj\s*<<(?:(?!endobj).)*?/Type /Page\b(?!s)(?:(?!endobj).)*?endobj", src, re.S)
num = int(m.group(1))
body = m.group(0)
body = re.sub(rb"/MediaBox \[[^\]]*\]", b"/MediaBox [ 0 0 500 700 ]", body)
body = body.replace(b"/Type /Page", b"/Type /Page /Rotate 180", 1)
base = src if src.endswith(b"\n") else src + b"\n"
off = len(base)
size = trailer_size(src)
root = re.findall(rb"/Root (\d+ \d+ R)", src)[-1]
xref = len(base) + len(body) + 1
upd = base + body + b"\n" + b"xref\n0 1\n0000000000 65535 f \n%d 1\n%010d 00000 n \n" % (num, off)
upd += b"trailer\n<< /Size %d /Root %s /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (size, root, startxref(src), xref)
open(os.path.join(out, "incremental.pdf"), "wb").write(upd)

# A startxref that points nowhere: readers must rebuild the cross-references by scanning.
bad = re.sub(rb"startxref\s+\d+", b"startxref\n999999", src)
open(os.path.join(out, "bad_startxref.pdf"), "wb").write(bad)

# A Prev that points back at its own section.
sx = startxref(src)
loop = src.replace(b"trailer <<", b"trailer << /Prev %d" % sx, 1).replace(b"trailer\n<<", b"trailer\n<< /Prev %d" % sx, 1)
assert loop != src
open(os.path.join(out, "prev_loop.pdf"), "wb").write(loop)

# Cut after two thirds: the xref and the last objects are gone.
open(os.path.join(out, "truncated.pdf"), "wb").write(src[: len(src) * 2 // 3])
PY

# A TrueType subset as cairo writes it: reportlab lays out Liberation Serif, pdftocairo rewrites it.
"$py" - "$work/ttf.pdf" <<'PY'
import sys
from reportlab.pdfgen import canvas
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
pdfmetrics.registerFont(TTFont("LibSerif", "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf"))
c = canvas.Canvas(sys.argv[1], pagesize=(612, 792), invariant=1)
for p in range(2):
    c.setFont("LibSerif", 12)
    c.drawString(72, 720, "Café déjà vu, page %d — naïve façade." % (p + 1))
    c.drawString(72, 700, "Ligatures: office fish, Œuvre Ångström.")
    c.showPage()
c.save()
PY
pdftocairo -pdf "$work/ttf.pdf" "$out/cairo.pdf"

# LibreOffice's TrueType subsets: symbolic fonts whose only cmap is the (1,0) one, codes being glyph numbers
# (skipped without soffice, libreoffice-writer-nogui).
if command -v soffice >/dev/null; then
  printf 'The office affair was fluffy and baffling.\nCafé naïve résumé über Straße, 3.14 and 42%%.\n• A bullet from OpenSymbol\n' > "$work/libreoffice.txt"
  (cd "$work" && soffice -env:UserInstallation="file://$work/lo-profile" --headless --convert-to pdf libreoffice.txt >/dev/null 2>&1) &&
    cp "$work/libreoffice.pdf" "$out/libreoffice.pdf"
fi

# Two versions of one report for the change blocks: a sentence edited, a paragraph added, header and footer dated.
"$py" "$root/scripts/make_pdf_version_fixtures.py" "$out"

# pdfTeX with its embedded Type 1 fonts (Computer Modern), without object streams so that a test can hide the
# font programs by renaming /FontFile in place.
cat > "$work/type1.tex" <<'TEX'
\documentclass{article}
\pagestyle{empty}
\pdfcompresslevel=9 \pdfobjcompresslevel=0
\begin{document}
\section*{Type 1 outlines}
The quick brown fox jumps over the lazy dog: office affairs,
na\"ive caf\'e, \textit{italic} and $x^2 + y_1 = \alpha$.
\end{document}
TEX
(cd "$work" && FORCE_SOURCE_DATE=1 pdflatex -interaction=batchmode type1.tex >/dev/null) && cp "$work/type1.pdf" "$out/pdftex_type1.pdf"

# The reference: what pdfinfo reads from each file.
{
  for f in "$out"/*.pdf; do
    name="$(basename "$f")"
    if ! info="$(pdfinfo "$f" 2>/dev/null)"; then
      if pdfinfo "$f" 2>&1 | grep -qi 'incorrect password\|encrypt'; then echo "$name error=encrypted"; else echo "$name error=unreadable"; fi
      continue
    fi
    if printf '%s\n' "$info" | grep -q '^Encrypted: *yes'; then echo "$name error=encrypted"; continue; fi
    pages="$(printf '%s\n' "$info" | awk '/^Pages:/ {print $2}')"
    detail="$(pdfinfo -f 1 -l "$pages" -box "$f" 2>/dev/null)"
    rot="$(printf '%s\n' "$detail" | awk '/^Page +[0-9]+ rot:/ {printf "%s%s", sep, $4; sep=","}')"
    boxes="$(printf '%s\n' "$detail" | awk '/^Page +[0-9]+ MediaBox:/ {printf "%s%s %s %s %s", sep, $4, $5, $6, $7; sep=";"}')"
    echo "$name pages=$pages rotate=$rot boxes=$boxes"
  done
} > "$out/expected.txt"
cat "$out/expected.txt"

# The text reference: poppler's raw text of every readable file, pages split by form feeds (this engine
# refuses encrypted files, so that one has none).
for f in "$out"/*.pdf; do
  [ "$(basename "$f")" = encrypted.pdf ] && continue
  pdftotext -raw "$f" "${f%.pdf}.raw.txt" 2>/dev/null || rm -f "${f%.pdf}.raw.txt"
done
