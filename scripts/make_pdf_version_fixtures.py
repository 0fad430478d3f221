#!/usr/bin/python3
"""Writes two versions of one short report with python3-reportlab: in the second a sentence is edited (one
figure of a line drawn in three pieces), a paragraph is added, and the header and footer carry another date.
Usage: make_pdf_version_fixtures.py OUT_DIR  (writes version_a.pdf and version_b.pdf)."""
import os
import sys

from reportlab.pdfgen import canvas

PARAGRAPHS = [
    ["The water pump was installed in the north basement in spring.",
     "It replaces the older unit that failed twice during the winter.",
     "Both inlets were cleaned before the first start."],
    None,  # the line with the edited figure, drawn in pieces
    ["The control box reports its state once a minute.",
     "Alarms are sent to the caretaker by text message."],
]
ADDED = ["A spare seal kit is kept in the cabinet beside the pump.",
         "It should be replaced after five years of use."]


def write(path, figure, date, added):
    c = canvas.Canvas(path, pagesize=(612, 792), invariant=1)
    c.setFont("Helvetica", 9)
    c.drawString(72, 770, "Maintenance report, printed %s" % date)
    c.drawString(72, 20, "Page 1 of 1, printed %s" % date)
    y = 700
    paragraphs = list(PARAGRAPHS)
    if added:
        paragraphs.insert(2, ADDED)
    for para in paragraphs:
        if para is None:
            x = 72
            for font, piece in (("Helvetica", "At full load the pump delivers "),
                                ("Helvetica-Bold", figure),
                                ("Helvetica", " litres per minute.")):
                c.setFont(font, 12)
                c.drawString(x, y, piece)
                x += c.stringWidth(piece, font, 12)
            c.setFont("Helvetica", 12)
            c.drawString(72, y - 16, "The pressure stays below two bar.")
            y -= 2 * 16
        else:
            c.setFont("Helvetica", 12)
            for line in para:
                c.drawString(72, y, line)
                y -= 16
        y -= 14
    c.showPage()
    c.save()


out = sys.argv[1]
write(os.path.join(out, "version_a.pdf"), "40", "1 March 2024", False)
write(os.path.join(out, "version_b.pdf"), "45", "2 March 2024", True)
