#!/bin/bash
# Builds a small corpus of PDF files made by producers nobody here controls, for checking the PDF engine's
# text against pdftotext and its pages against pdftoppm (scripts/pdf_corpus_check.py).
# Usage: scripts/pdf_corpus.sh OUTDIR
# Producers: TeX Live's own manuals (texlive-latex-base-doc), pdfTeX and LuaTeX (a two-column article with
# ligatures and accents; a pdfTeX run with bitmap Type 3 fonts), groff -Tpdf and groff | ps2pdf, cairo
# (rsvg-convert), img2pdf, LibreOffice Writer, reportlab's unembedded CJK fonts, Ghostscript re-saves (pdfwrite)
# and qpdf rewrites. Also groff -ms, enscript and a2ps through ps2pdf, CUPS's texttopdf and XeTeX with system
# fonts (optional, not in packages.txt: enscript, a2ps, cups-filters, texlive-xetex). Missing producers are
# skipped with a note.
set -u
out=${1:?usage: pdf_corpus.sh OUTDIR}
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
have() { command -v "$1" >/dev/null 2>&1; }

# TeX Live manuals, as shipped (pdfTeX and LuaTeX of the TeX Live release).
docs=/usr/share/doc/texlive-doc/latex/base
for f in ltnews18 ltnews11 lppl webcomp tulm makeindx syntonly ifthen alltt lamport-manual clsguide fntguide usrguide; do
  [ -f "$docs/$f.pdf" ] && cp "$docs/$f.pdf" "$out/texdoc-$f.pdf"
done

cat > "$work/article.tex" <<'TEX'
\documentclass[twocolumn]{article}
\title{A Plain Article}
\author{A. N. Author}
\date{17 December 2026}
\begin{document}
\maketitle
\section{Introduction}
The quick brown fox jumps over the lazy dog. The office affair was fluffy and baffling; the officials
were affable in the offing. Caf\'e na\"ive r\'esum\'e \"uber Stra\ss e. Numbers 3.14, 2,718 and 42\%.
\section{Body}
\newcount\n \n=0
\loop\advance\n by 1
Paragraph \the\n{} of the body text, with words enough to fill a column of a two-column page, so that the
reading order is tested: first the left column, then the right one, and the title stays on top.
\ifnum\n<14\repeat
\end{document}
TEX
if have pdflatex; then
  (cd "$work" && pdflatex -interaction=batchmode article.tex >/dev/null 2>&1) && cp "$work/article.pdf" "$out/pdflatex-article.pdf"
  # The same with Knuth's bitmap fonts: pdfTeX writes them as Type 3 fonts.
  sed 's/^\\title/\\pdfmapfile{}\\usepackage[T1]{fontenc}\n\\title/' "$work/article.tex" > "$work/bitmap.tex"
  (cd "$work" && pdflatex -interaction=batchmode bitmap.tex >/dev/null 2>&1) && cp "$work/bitmap.pdf" "$out/pdflatex-type3.pdf"
fi
if have lualatex; then
  cp "$work/article.tex" "$work/lua.tex"
  (cd "$work" && lualatex -interaction=batchmode lua.tex >/dev/null 2>&1) && cp "$work/lua.pdf" "$out/lualatex-article.pdf"
fi

if have groff; then
  for page in ls cp tar; do
    src=$(man -w "$page" 2>/dev/null) || continue
    case "$src" in *.gz) zcat "$src" ;; *) cat "$src" ;; esac > "$work/$page.man"
    groff -man -Tpdf "$work/$page.man" > "$out/groff-$page.pdf" 2>/dev/null
    if have ps2pdf; then
      groff -man -Tps "$work/$page.man" > "$work/$page.ps" 2>/dev/null && ps2pdf "$work/$page.ps" "$out/ps2pdf-$page.pdf"
    fi
  done
fi

# Plain text and light typesetters: groff's ms macros, enscript and a2ps through ps2pdf, CUPS's texttopdf,
# and XeTeX with system fonts through fontconfig; each also re-saved by Ghostscript.
skipped() { echo "$1 not found: its documents skipped (install $2)" >&2; }
head -60 /usr/share/common-licenses/Apache-2.0 > "$work/text.txt"
more=()
if have groff; then
  cat > "$work/report.ms" <<'MS'
.TL
A Report Written with the ms Macros
.AU
A. N. Author
.AB
This abstract says what the report is about: the office affair, fluffy and baffling.
.AE
.NH
Introduction
.PP
The quick brown fox jumps over the lazy dog. The officials were affable in the offing.
Numbers 3.14, 2,718 and 42% appear in running text, as do \(lqquotes\(rq and an en\(endash.
.NH
Body
.PP
A second paragraph with words enough to fill several lines of the page, so that the joining of
words and the reading order are checked against pdftotext on text that groff set with the ms macros.
.IP \(bu
An indented item of a list.
.IP \(bu
Another item, with \fBbold\fP and \fIitalic\fP words.
MS
  groff -ms -Tpdf "$work/report.ms" > "$out/groff-ms.pdf" 2>/dev/null && more+=(groff-ms)
fi
if have enscript && have ps2pdf; then
  enscript -q -p "$work/enscript.ps" "$work/text.txt" && ps2pdf "$work/enscript.ps" "$out/enscript-text.pdf" &&
    more+=(enscript-text)
else
  skipped enscript enscript
fi
if have a2ps && have ps2pdf; then # two pages a sheet, turned
  a2ps -q -o "$work/a2ps.ps" "$work/text.txt" 2>/dev/null && ps2pdf "$work/a2ps.ps" "$out/a2ps-text.pdf" &&
    more+=(a2ps-text)
else
  skipped a2ps a2ps
fi
if [ -x /usr/lib/cups/filter/texttopdf ]; then
  /usr/lib/cups/filter/texttopdf 1 user title 1 "" "$work/text.txt" > "$out/texttopdf-text.pdf" 2>/dev/null &&
    more+=(texttopdf-text)
else
  skipped texttopdf cups-filters
fi
if have xelatex; then
  cat > "$work/xe.tex" <<'TEX'
\documentclass{article}
\usepackage{fontspec}
\setmainfont{DejaVu Serif}
\setsansfont{DejaVu Sans}
\begin{document}
\section{Introduction}
The quick brown fox jumps over the lazy dog. The office affair was fluffy and baffling; the officials
were affable in the offing. Caf\'e na\"ive r\'esum\'e \"uber Stra\ss e. Numbers 3.14, 2,718 and 42\%.
\textsf{A sans-serif sentence in DejaVu Sans.}
\newcount\n \n=0
\loop\advance\n by 1
Paragraph \the\n{} of the body text, set by XeTeX with a system font through fontconfig.
\ifnum\n<8\repeat
\end{document}
TEX
  (cd "$work" && xelatex -interaction=batchmode xe.tex >/dev/null 2>&1) && cp "$work/xe.pdf" "$out/xelatex-article.pdf" &&
    more+=(xelatex-article)
else
  skipped xelatex texlive-xetex
fi
if have gs; then
  for f in "${more[@]}"; do
    gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile="$out/gs-$f.pdf" "$out/$f.pdf" >/dev/null 2>&1
  done
fi

if have rsvg-convert; then
  cat > "$work/card.svg" <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" width="595" height="420">
  <rect x="20" y="20" width="555" height="380" fill="#eef" stroke="#336" stroke-width="3"/>
  <circle cx="480" cy="120" r="60" fill="#c33" fill-opacity="0.6"/>
  <text x="40" y="80" font-family="DejaVu Sans, sans-serif" font-size="28">Quarterly figures for the office</text>
  <text x="40" y="130" font-family="DejaVu Serif, serif" font-size="16">Revenue rose by 12 percent in the third quarter.</text>
  <text x="40" y="160" font-family="DejaVu Serif, serif" font-size="16">The staff party was held in the main hall.</text>
  <text x="40" y="300" font-family="DejaVu Sans Mono, monospace" font-size="12">id=42 status=ok total=1,234.50</text>
</svg>
SVG
  rsvg-convert -f pdf -o "$out/cairo-card.pdf" "$work/card.svg"
fi

if have img2pdf && have convert; then
  convert -size 300x200 -depth 8 gradient:blue-yellow "$work/scan1.png" 2>/dev/null &&
    convert -size 300x200 -depth 8 plasma:fractal -seed 7 "$work/scan2.png" 2>/dev/null &&
    img2pdf "$work/scan1.png" "$work/scan2.png" -o "$out/img2pdf-scan.pdf" 2>/dev/null
fi

# LibreOffice Writer (optional, not in packages.txt: libreoffice-writer-nogui): running text, a table and a
# Japanese line (Noto CJK from fonts-noto-cjk), exported as PDF with a private profile.
if have soffice; then
  cat > "$work/lo-text.html" <<'HTML'
<html><head><meta charset="utf-8"><title>Letter</title></head><body style="font-family: 'Liberation Serif'">
<h1>A letter from the office</h1>
<p>The quick brown fox jumps over the lazy dog. The office affair was fluffy and baffling; the officials were
affable in the offing. Café naïve résumé über Straße, 3.14 and 42%.</p>
<p>Second paragraph: a longer run of ordinary words, so that the line breaks of the page layout are tested
against the reading order of pdftotext, with “quotes”, an en–dash and an ellipsis…</p>
<ul><li>First item of a list</li><li>Second item, with <b>bold</b> and <i>italic</i> words</li></ul>
</body></html>
HTML
  cat > "$work/lo-table.html" <<'HTML'
<html><head><meta charset="utf-8"></head><body style="font-family: 'Liberation Sans'">
<p>Quarterly figures</p>
<table border="1"><tr><th>Region</th><th>Q1</th><th>Q2</th><th>Total</th></tr>
<tr><td>North</td><td>1,200</td><td>1,350</td><td>2,550</td></tr>
<tr><td>South</td><td>980</td><td>1,010</td><td>1,990</td></tr>
<tr><td>East and West</td><td>2,400</td><td>2,215</td><td>4,615</td></tr></table>
</body></html>
HTML
  cat > "$work/lo-cjk.html" <<'HTML'
<html><head><meta charset="utf-8"></head><body>
<p style="font-family: 'Liberation Serif'">A Japanese and a Chinese line:</p>
<p style="font-family: 'Noto Sans CJK JP'">日本語のテキストです。こんにちは世界。</p>
<p style="font-family: 'Noto Serif CJK SC'">中文文本的一行。</p>
</body></html>
HTML
  for doc in lo-text lo-table lo-cjk; do
    (cd "$work" && soffice -env:UserInstallation="file://$work/lo-profile" --headless \
      --convert-to pdf:writer_web_pdf_Export "$doc.html" >/dev/null 2>&1) && cp "$work/$doc.pdf" "$out/$doc.pdf"
  done
else
  echo "soffice not found: LibreOffice documents skipped (install libreoffice-writer-nogui)" >&2
fi

# reportlab's CID fonts, named but not embedded (predefined CMaps): Japanese, Simplified Chinese and Korean lines,
# and a page of vertical Japanese (UniJIS-UCS2-V), three columns read right to left.
if /usr/bin/python3 -c 'import reportlab' 2>/dev/null; then
  /usr/bin/python3 - "$out/reportlab-cjk.pdf" "$out/reportlab-vertical.pdf" <<'PY'
import sys
from reportlab.pdfgen import canvas
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.cidfonts import UnicodeCIDFont
for name in ("HeiseiMin-W3", "HeiseiKakuGo-W5", "STSong-Light", "HYSMyeongJo-Medium"):
    pdfmetrics.registerFont(UnicodeCIDFont(name))
c = canvas.Canvas(sys.argv[1], pagesize=(595, 842), invariant=1)
y = 780
for font, text in (("HeiseiMin-W3", "日本語の文章です。明朝体で書きます。"), ("HeiseiKakuGo-W5", "ゴシック体の見出し"),
                   ("STSong-Light", "简体中文的一行文字。"), ("HYSMyeongJo-Medium", "한국어 문장입니다.")):
    c.setFont(font, 18)
    c.drawString(60, y, text)
    y -= 40
c.showPage()
c.save()
pdfmetrics.registerFont(UnicodeCIDFont("HeiseiKakuGo-W5", isVertical=True))
c = canvas.Canvas(sys.argv[2], pagesize=(595, 842), invariant=1)
c.setFont("HeiseiKakuGo-W5", 20)
for i, line in enumerate(("縦書きの文章です。", "二行目は右から左へ", "三行目、句読点。")):
    c.drawString(500 - 30 * i, 780, line)
c.showPage()
c.save()
PY
fi

# Re-saves: Ghostscript's pdfwrite and qpdf's rewrites of some of the above.
for f in pdflatex-article lualatex-article groff-ls texdoc-ltnews11 cairo-card; do
  [ -f "$out/$f.pdf" ] || continue
  have gs && gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile="$out/gs-$f.pdf" "$out/$f.pdf" >/dev/null 2>&1
  have qpdf && qpdf --object-streams=generate "$out/$f.pdf" "$out/qpdf-$f.pdf" 2>/dev/null
done
ls "$out"
