#!/usr/bin/python3
"""Writes tests/fixtures/pdf/font_reference.txt with python3-fonttools: for a sample of glyphs of installed
Liberation (TrueType), URW (CFF in OpenType, and Type 1) and TeX Live (Type 1 as PFB) fonts their glyph ids
and outline bounds, and for the TrueType ones the glyph each of a sample of code points maps to through the
best cmap. A Type 1 font's glyph ids are its charstrings' order with .notdef first.
  font PATH UNITS_PER_EM
  glyph NAME GID XMIN YMIN XMAX YMAX      (or "glyph NAME GID empty")
  cmap CODE=GID CODE=GID ...               (codes in hex; GID "-" when unmapped)
Usage: make_pdf_font_reference.py OUT_FILE"""
import sys

from fontTools.pens.boundsPen import BoundsPen
from fontTools.t1Lib import T1Font
from fontTools.ttLib import TTFont

FONTS = [
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSerif-BoldItalic.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf",
    "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf",
    "/usr/share/fonts/opentype/urw-base35/NimbusRoman-Italic.otf",
    "/usr/share/fonts/opentype/urw-base35/C059-Bold.otf",
]
TYPE1_FONTS = [
    "/usr/share/fonts/type1/urw-base35/NimbusRoman-Regular.t1",
    "/usr/share/fonts/type1/urw-base35/NimbusSans-BoldItalic.t1",
    "/usr/share/fonts/type1/urw-base35/URWBookman-Light.t1",
    "/usr/share/fonts/type1/texlive-fonts-recommended/putr8a.pfb",
    "/usr/share/fonts/type1/texlive-fonts-recommended/bchbi8a.pfb",
]
GLYPHS = ["A", "O", "Q", "S", "a", "e", "g", "s", "zero", "eight", "ampersand", "at", "question", "percent",
          "eacute", "Aring", "Scaron", "ccedilla", "fi", "space", "period", "Euro", "Aacute", "ntilde"]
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
for path in TYPE1_FONTS:
    font = T1Font(path)
    font.parse()
    glyph_set = font.getGlyphSet()
    order = [".notdef"] + [name for name in glyph_set.keys() if name != ".notdef"]
    out.write("font %s %d\n" % (path, round(1 / font.font["FontMatrix"][0])))
    for name in GLYPHS:
        if name not in glyph_set:
            continue
        pen = BoundsPen(glyph_set)
        glyph_set[name].draw(pen)
        if pen.bounds is None:
            out.write("glyph %s %d empty\n" % (name, order.index(name)))
        else:
            out.write("glyph %s %d %.3f %.3f %.3f %.3f\n" % ((name, order.index(name)) + tuple(pen.bounds)))
