#!/usr/bin/python3
"""Compares the PDF engine with poppler on a corpus made by scripts/pdf_corpus.sh.

Usage: pdf_corpus_check.py BUILD_DIR CORPUS_DIR [--render] [--words]

Text: the words of every page (white-space separated, NFKC-normalised so that a ligature glyph and its
letters compare equal; each CJK character a word of its own) from `pdf_text_bench --dump` against
`pdftotext -raw`. Per document it prints the
word-multiset similarity (2 x shared words / all words, 1.0 when equal), the pages that are empty here but
not in poppler ("silently empty"), and for Ghostscript re-saves whether every page has the words of the
original's page (and whether pdftotext's words of the two differ as well, which means the re-save changed
the text the file carries).

pdftotext cannot read every document: it gives the ligatures of TeX's bitmap (Type 3) fonts as control codes
or drops them. Such a document is also compared with its twin, the same source made with outline fonts
("twin similarity"). With --words the words that differ are listed per page.

Rendering (--render): every page drawn by `pdf_render_bench` at 72 dpi against `pdftoppm -r 72`. Measure:
the mean absolute difference (MAD) of the grey values (0..255) after a 3 x 3 box blur of both images, set
against the MAD of a blank white page: ink score = 1 - MAD(ours, poppler) / MAD(white, poppler). 1 is the
same page, 0 is no better than drawing nothing, so the mostly white paper of a text page cannot make a poor
rendering look good. The blur forgives the half-pixel differences of anti-aliasing and glyph rasterisers,
which say nothing about whether the page is right, while a missing word, image or rule still moves the
mean; grey values keep colour mistakes visible through their luminance. Pages poppler draws blank are left
out of the score (there is nothing to match).
"""
import collections
import os
import re
import subprocess
import sys
import unicodedata


# Chinese, Japanese and Korean text has no blanks between words: each of its characters counts as a word, so
# that a vertical column (one line here, one character a line in `pdftotext -raw`) compares by its characters.
CJK = "\u1100-\u11ff\u2e80-\u9fff\uac00-\ud7af\uf900-\ufaff\ufe10-\ufe1f\ufe30-\ufe4f\uff00-\uffef"
WORD = re.compile(f"[{CJK}]|[^\\s{CJK}]+")


def words_of(text):
    return WORD.findall(unicodedata.normalize("NFKC", text))


def ours(build, path):
    out = subprocess.run([os.path.join(build, "bench", "pdf_text_bench"), "--dump", path],
                         capture_output=True, text=True, errors="replace").stdout
    pages, cur = [], None
    for line in out.splitlines():
        if line.startswith("-- page "):
            cur = []
            pages.append(cur)
        elif line.startswith("!! failed"):
            return None
        elif cur is not None:
            cur.extend(words_of(line))
    return pages


def poppler(path):
    out = subprocess.run(["pdftotext", "-raw", "-enc", "UTF-8", path, "-"], capture_output=True,
                         text=True, errors="replace").stdout
    pages = [words_of(p) for p in out.split("\f")]
    if pages and not pages[-1]:
        pages.pop()
    return pages


# Documents made from the same source as another one with outline fonts (scripts/pdf_corpus.sh).
TWINS = {"pdflatex-type3.pdf": "pdflatex-article.pdf"}


def word_differences(mine, ref):
    for i, (a, b) in enumerate(zip(mine, ref)):
        ca, cb = collections.Counter(a), collections.Counter(b)
        if ca != cb:
            print(f"    page {i + 1}: only ours {sorted((ca - cb).elements())}")
            print(f"    page {i + 1}: only theirs {sorted((cb - ca).elements())}")


def similarity(a, b):
    ca, cb = collections.Counter(a), collections.Counter(b)
    total = sum(ca.values()) + sum(cb.values())
    return 1.0 if total == 0 else 2 * sum((ca & cb).values()) / total


def render_similarity(build, path, pages, tmp):
    import numpy  # python3-numpy, only for the rendering check
    from PIL import Image, ImageFilter
    scores = []
    for p in range(pages):
        mine = os.path.join(tmp, "mine.png")
        r = subprocess.run([os.path.join(build, "bench", "pdf_render_bench"), path, str(p), mine],
                           capture_output=True, text=True, timeout=120)
        if r.returncode != 0:
            scores.append((p, None, r.stderr.strip()[:80]))
            continue
        subprocess.run(["pdftoppm", "-r", "72", "-f", str(p + 1), "-l", str(p + 1), "-png", "-singlefile",
                        path, os.path.join(tmp, "ref")], check=True)
        a = Image.open(mine).convert("L").filter(ImageFilter.BoxBlur(1))
        b = Image.open(os.path.join(tmp, "ref.png")).convert("L").filter(ImageFilter.BoxBlur(1))
        if a.size != b.size:
            a = a.resize(b.size)
        ref = numpy.asarray(b, dtype=float)
        mad = float(numpy.abs(numpy.asarray(a, dtype=float) - ref).mean())
        blank = float(numpy.abs(255 - ref).mean())
        if blank < 0.01:
            continue
        scores.append((p, 1 - mad / blank, ""))
    return scores


def main():
    build, corpus = sys.argv[1], sys.argv[2]
    render = "--render" in sys.argv
    files = sorted(f for f in os.listdir(corpus) if f.endswith(".pdf"))
    worst = 1.0
    by_producer = collections.defaultdict(list)
    for name in files:
        path = os.path.join(corpus, name)
        mine, ref = ours(build, path), poppler(path)
        orig, same = None, True
        if mine is None:
            print(f"{name}: FAILED to open")
            continue
        sim = similarity([w for p in mine for w in p], [w for p in ref for w in p])
        worst = min(worst, sim)
        empty = [i + 1 for i, p in enumerate(mine) if not p and i < len(ref) and ref[i]]
        line = f"{name}: pages {len(mine)}/{len(ref)} words {sum(map(len, mine))}/{sum(map(len, ref))} similarity {sim:.4f}"
        if empty:
            line += f" silently-empty pages {empty}"
        if name in TWINS and os.path.exists(os.path.join(corpus, TWINS[name])):
            twin = poppler(os.path.join(corpus, TWINS[name]))
            line += f" twin similarity {similarity([w for p in mine for w in p], [w for p in twin for w in p]):.4f}"
        if name.startswith("gs-") and os.path.exists(os.path.join(corpus, name[3:])):
            orig = ours(build, os.path.join(corpus, name[3:]))
            same = orig is not None and len(orig) == len(mine) and all(
                collections.Counter(a) == collections.Counter(b) for a, b in zip(orig, mine))
            line += " same-words-as-original" if same else " DIFFERS-FROM-ORIGINAL"
            if not same:
                # Whether the re-save's text itself differs: poppler reading the two files apart as well.
                porig = poppler(os.path.join(corpus, name[3:]))
                psame = len(porig) == len(ref) and all(
                    collections.Counter(a) == collections.Counter(b) for a, b in zip(porig, ref))
                line += " (pdftotext reads them alike)" if psame else " (pdftotext too)"
        print(line, flush=True)
        if "--words" in sys.argv:
            word_differences(mine, ref)
            if name.startswith("gs-") and orig is not None and not same:
                print("    against the original:")
                word_differences(mine, orig)
        if render:
            import tempfile
            with tempfile.TemporaryDirectory() as tmp:
                scores = render_similarity(build, path, len(ref), tmp)
            ok = [s for _, s, _ in scores if s is not None]
            failed = [(p, e) for p, s, e in scores if s is None]
            producer = re.sub(r"^(gs|qpdf)-", r"\1:", name).split("-")[0]
            by_producer[producer].extend(ok)
            print(f"    render: min {min(ok) if ok else 0:.4f} mean {sum(ok) / max(1, len(ok)):.4f} failed {failed}",
                  flush=True)
    print(f"worst word similarity {worst:.4f}")
    for producer, s in sorted(by_producer.items()):
        print(f"render {producer}: pages {len(s)} min {min(s):.4f} mean {sum(s) / len(s):.4f}")


if __name__ == "__main__":
    main()
