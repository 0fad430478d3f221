#!/usr/bin/python3
"""Writes tests/fixtures/pdf/font_reference.txt with python3-fonttools: for a sample of glyphs of installed
Liberation (TrueType) and URW (CFF in OpenType) fonts their glyph ids and outline bounds, and for the TrueType
ones the glyph each of a sample of code points maps to through the best cmap.
  font PATH UNITS_PER_EM
  glyph NAME GID XMIN YMIN XMAX YMAX      (or "glyph NAME GID empty")
  cmap CODE=GID CODE=GID ...               (codes in hex; GID "-" when unmapped)
Usage: make_pdf_font_reference.py OUT_FILE"""
import sys

from fontTools.pens.boundsPen import BoundsPen
from fontTools.ttLib import TTFont

FONTS = [
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSerif-BoldItalic.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf",
    "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf",
    "/usr/share/fonts/opentype/urw-base35/NimbusRoman-Italic.otf",
    "/usr/share/fonts/opentype/urw-base35/C059-Bold.otf",
]
GLYPHS = ["A", "O", "Q", "S", "a", "e", "g", "s", "zero", "eight", "ampersand", "at", "question", "percent",
          "eacute", "Aring", "Scaron", "ccedilla", "fi", "space", "period", "Euro"]
CODES = list(range(0x20, 0x250, 3)) + [0x2013, 0x2014, 0x2018, 0x201C, 0x2022, 0x20AC, 0x2122, 0xE000, 0xF001,
                                     0xFB01, 0xFB02, 0xFFFD, 0x1F600, 0x10FFFF]

out = open(sys.argv[1], "w")
for path in FONTS:
    font = TTFont(path)
    out.write("font %s %d\n" % (path, font["head"].unitsPerEm))
    glyph_set = font.getGlyphSet()
    for name in GLYPHS:
        if name not in glyph_set:
            continue
        pen = BoundsPen(glyph_set)
        glyph_set[name].draw(pen)
        gid = font.getGlyphID(name)
        if pen.bounds is None:
            out.write("glyph %s %d empty\n" % (name, gid))
        else:
            out.write("glyph %s %d %.3f %.3f %.3f %.3f\n" % ((name, gid) + tuple(pen.bounds)))
    if "glyf" in font:
        best = font.getBestCmap()
        pairs = ["%X=%s" % (code, "-" if best.get(code) is None else font.getGlyphID(best[code])) for code in CODES]
        out.write("cmap %s\n" % " ".join(pairs))
