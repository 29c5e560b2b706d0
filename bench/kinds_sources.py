#!/usr/bin/env python3
# Writes the sources of bench/kinds.sh, the same for the same arguments:
#   COUNT Markdown documents in FOLDER/md: headings, paragraphs of words drawn from a fixed
#     vocabulary (accented and Cyrillic ones among them, so that every writer escapes
#     something), emphasis, bulleted and numbered lists and a table. Two of them are ten
#     times longer than the rest.
#   COUNT / 2 sheets in FOLDER/sheets: a CSV of one table each (a name, an amount, a note
#     and a short remark a row), and beside it the words a reader should give, a row a line.
#   COUNT / 2 presentations in FOLDER/slides: flat OpenDocument presentations (.fodp), a
#     title and bullets a slide, and beside each the words of its slides, in order.
#   kinds_sources.py COUNT FOLDER
import csv
import os
import random
import sys
from xml.sax.saxutils import escape

count, folder = int(sys.argv[1]), sys.argv[2]
vocabulary = ("the of and to in archive record letter minutes report council budget "
              "harbour river school church market street winter summer meeting vote "
              "café naïve Müller señor façade Ærø Привет отчёт город 東京 "
              "committee treasurer account decision proposal annual general "
              "question answer number section page table column entry total").split()


def sentence(rng, low=6, high=18, emphasis=True):
    words = [rng.choice(vocabulary) for _ in range(rng.randint(low, high))]
    if emphasis and rng.random() < 0.3:
        i = rng.randrange(len(words))
        words[i] = "*" + words[i] + "*"
    return " ".join(words).capitalize() + "."


def documents(folder):
    rng = random.Random(1)
    os.makedirs(folder, exist_ok=True)
    for n in range(1, count + 1):
        paragraphs = rng.randint(20, 400) * (10 if n in (7, 23) else 1)
        out = ["# Document %d" % n, ""]
        for p in range(paragraphs):
            roll = rng.random()
            if p % 40 == 39:
                out += ["## Section %d" % (p // 40 + 1), ""]
            if roll < 0.05:
                out += ["- " + sentence(rng) for _ in range(rng.randint(2, 5))] + [""]
            elif roll < 0.08:
                out += ["%d. " % (i + 1) + sentence(rng) for i in range(rng.randint(2, 5))] + [""]
            elif roll < 0.10:
                out += ["| Name | Amount | Note |", "|---|---|---|"]
                for _ in range(rng.randint(2, 6)):
                    out.append("| %s | %d | %s |" % (rng.choice(vocabulary),
                                                     rng.randint(1, 9999), rng.choice(vocabulary)))
                out.append("")
            else:
                out += [" ".join(sentence(rng) for _ in range(rng.randint(1, 6))), ""]
        with open(os.path.join(folder, "doc%02d.md" % n), "w", encoding="utf-8") as f:
            f.write("\n".join(out))


def sheets(folder):
    # Whole numbers and words only: a spreadsheet shows them as written, so every reader
    # can be held to the source's words.
    rng = random.Random(2)
    os.makedirs(folder, exist_ok=True)
    for n in range(1, count // 2 + 1):
        rows = [["Name", "Amount", "Note", "Remark"]]
        for _ in range(rng.randint(20, 400) * (10 if n == 7 else 1)):
            rows.append([rng.choice(vocabulary).capitalize(), str(rng.randint(1, 99999)),
                         rng.choice(vocabulary), sentence(rng, 3, 8, emphasis=False)])
        base = os.path.join(folder, "sheet%02d" % n)
        with open(base + ".csv", "w", encoding="utf-8", newline="") as f:
            csv.writer(f).writerows(rows)
        with open(base + ".txt", "w", encoding="utf-8") as f:
            f.write("".join("\t".join(row) + "\n" for row in rows))


FODP_HEAD = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:automatic-styles>
  <style:page-layout style:name="PM1">
   <style:page-layout-properties fo:page-width="28cm" fo:page-height="15.75cm"
    style:print-orientation="landscape"/>
  </style:page-layout>
 </office:automatic-styles>
 <office:master-styles>
  <style:master-page style:name="Default" style:page-layout-name="PM1"/>
 </office:master-styles>
 <office:body>
  <office:presentation>
"""
FODP_TAIL = """  </office:presentation>
 </office:body>
</office:document>
"""


def slides(folder):
    rng = random.Random(3)
    os.makedirs(folder, exist_ok=True)
    for n in range(1, count // 2 + 1):
        xml, words = [FODP_HEAD], []
        for s in range(1, rng.randint(4, 30) * (5 if n == 7 else 1) + 1):
            title = "Slide %d %s" % (s, " ".join(rng.choice(vocabulary) for _ in range(3)))
            bullets = [sentence(rng, 4, 10, emphasis=False) for _ in range(rng.randint(2, 6))]
            words += [title] + bullets
            xml.append(
                f'   <draw:page draw:name="page{s}" draw:master-page-name="Default">\n'
                '    <draw:frame presentation:class="title" svg:x="1.4cm" svg:y="0.6cm" '
                'svg:width="25.2cm" svg:height="2.6cm"><draw:text-box>'
                f"<text:p>{escape(title)}</text:p></draw:text-box></draw:frame>\n"
                '    <draw:frame presentation:class="outline" svg:x="1.4cm" svg:y="3.6cm" '
                'svg:width="25.2cm" svg:height="11cm"><draw:text-box><text:list>' +
                "".join(f"<text:list-item><text:p>{escape(b)}</text:p></text:list-item>"
                        for b in bullets) +
                "</text:list></draw:text-box></draw:frame>\n   </draw:page>\n")
        xml.append(FODP_TAIL)
        base = os.path.join(folder, "slides%02d" % n)
        with open(base + ".fodp", "w", encoding="utf-8") as f:
            f.write("".join(xml))
        with open(base + ".txt", "w", encoding="utf-8") as f:
            f.write("\n".join(words) + "\n")


documents(os.path.join(folder, "md"))
sheets(os.path.join(folder, "sheets"))
slides(os.path.join(folder, "slides"))
