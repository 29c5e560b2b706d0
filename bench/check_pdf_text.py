#!/usr/bin/env python3
"""Checks that every text vellumark-convert wrote for a PDF is the text pdftotext wrote
for the same file, apart from ligatures: vellumark-convert writes U+FB00..U+FB06 as
their letters, so pdftotext's text is normalised the same way first. vellumark-convert
also ends its file with one line feed after the last page's form feed.

Usage: check_pdf_text.py PDF_DIR VELLUMARK_TXT_DIR PDFTOTEXT_TXT_DIR SUMMARY_JSON
Prints every difference (the first lines of a diff per file) and writes a summary.
Exits 1 when any text differs or is missing, 0 when all are equal, 2 on a usage error.
"""
import difflib
import json
import os
import sys

LIGATURES = {0xFB00: "ff", 0xFB01: "fi", 0xFB02: "fl", 0xFB03: "ffi", 0xFB04: "ffl",
             0xFB05: "st", 0xFB06: "st"}
DIFF_LINES = 12


def read(path):
    with open(path, encoding="utf-8", newline="") as f:
        return f.read()


def main():
    if len(sys.argv) != 5:
        print("usage: check_pdf_text.py PDF_DIR VELLUMARK_TXT_DIR PDFTOTEXT_TXT_DIR SUMMARY_JSON",
              file=sys.stderr)
        return 2
    pdf_dir, ours_dir, theirs_dir, summary_path = sys.argv[1:5]
    names = sorted(n[:-4] for n in os.listdir(pdf_dir) if n.endswith(".pdf"))
    differing = []
    for stem in names:
        ours_path = os.path.join(ours_dir, stem + ".txt")
        theirs_path = os.path.join(theirs_dir, stem + ".txt")
        if not os.path.exists(ours_path) or not os.path.exists(theirs_path):
            differing.append(stem)
            print(f"{stem}.pdf: missing output "
                  f"({'vellumark-convert' if not os.path.exists(ours_path) else 'pdftotext'})")
            continue
        ours = read(ours_path)
        expected = read(theirs_path).translate(LIGATURES) + "\n"
        if ours == expected:
            continue
        differing.append(stem)
        diff = difflib.unified_diff(expected.splitlines(keepends=True), ours.splitlines(keepends=True),
                                    f"pdftotext/{stem}.txt", f"vellumark-convert/{stem}.txt", n=1)
        print(f"{stem}.pdf: the texts differ")
        for i, line in enumerate(diff):
            if i == DIFF_LINES:
                print("    ...")
                break
            print("    " + line.rstrip("\n").replace("\f", "\\f"))
    print(f"text check: {len(names) - len(differing)} of {len(names)} PDF texts equal pdftotext's "
          "apart from ligatures")
    with open(summary_path, "w", encoding="utf-8") as f:
        json.dump({"files": len(names), "differing": differing}, f)
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
