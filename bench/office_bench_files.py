#!/usr/bin/python3
"""Inputs for the office benchmarks, written with openpyxl and python-docx (system python3).

  office_bench_files.py xlsx OUT_PREFIX ROWS COLUMNS   OUT_PREFIX-left.xlsx and -right.xlsx: one sheet
                                                       of ROWS x COLUMNS cells (numbers and shared
                                                       strings), the right one with 1 % of the cells
                                                       changed, plus a small second sheet
  office_bench_files.py docx OUT_PREFIX PAGES          OUT_PREFIX-left.docx and -right.docx of about
                                                       PAGES pages (12 paragraphs of ~45 words a page),
                                                       the right one with every 20th paragraph edited
"""
import random
import sys


def workbooks(prefix, rows, columns):
    import openpyxl
    rnd = random.Random(7)
    for side in ("left", "right"):
        wb = openpyxl.Workbook(write_only=True)
        ws = wb.create_sheet("Data")
        r2 = random.Random(11)
        for r in range(rows):
            row = []
            for c in range(columns):
                v = r * columns + c if c % 3 else "name %d-%d" % (r, c % 50)
                if side == "right" and r2.random() < 0.01:
                    v = "changed %d" % rnd.randint(0, 999)
                row.append(v)
            ws.append(row)
        other = wb.create_sheet("Notes")
        other.append(["side", side])
        wb.save("%s-%s.xlsx" % (prefix, side))


def documents(prefix, pages):
    import docx
    words = ("alpha beta gamma delta report quarter budget figure result method plan review "
             "summary detail section note table value change draft").split()
    for side in ("left", "right"):
        rnd = random.Random(5)
        d = docx.Document()
        for i in range(pages * 12):
            text = " ".join(rnd.choice(words) for _ in range(45))
            if side == "right" and i % 20 == 7:
                text = "Edited: " + text[::-1]
            p = d.add_paragraph(text[:120])
            p.add_run(text[120:]).bold = i % 4 == 0
        d.save("%s-%s.docx" % (prefix, side))


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "xlsx":
        workbooks(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    elif len(sys.argv) == 4 and sys.argv[1] == "docx":
        documents(sys.argv[2], int(sys.argv[3]))
    else:
        sys.exit(__doc__)
