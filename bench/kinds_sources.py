#!/usr/bin/env python3
# Writes COUNT Markdown sources for bench/kinds.sh: headings, paragraphs of words drawn
# from a fixed vocabulary (accented and Cyrillic ones among them, so that every writer
# escapes something), emphasis, bulleted and numbered lists and a table, the same for the
# same COUNT. Two of them are ten times longer than the rest.
#   kinds_sources.py COUNT FOLDER
import os
import random
import sys

count, folder = int(sys.argv[1]), sys.argv[2]
rng = random.Random(1)
vocabulary = ("the of and to in archive record letter minutes report council budget "
              "harbour river school church market street winter summer meeting vote "
              "café naïve Müller señor façade Ærø Привет отчёт город 東京 "
              "committee treasurer account decision proposal annual general "
              "question answer number section page table column entry total").split()


def sentence():
    words = [rng.choice(vocabulary) for _ in range(rng.randint(6, 18))]
    if rng.random() < 0.3:
        i = rng.randrange(len(words))
        words[i] = "*" + words[i] + "*"
    return " ".join(words).capitalize() + "."


for n in range(1, count + 1):
    paragraphs = rng.randint(20, 400) * (10 if n in (7, 23) else 1)
    out = ["# Document %d" % n, ""]
    for p in range(paragraphs):
        roll = rng.random()
        if p % 40 == 39:
            out += ["## Section %d" % (p // 40 + 1), ""]
        if roll < 0.05:
            out += ["- " + sentence() for _ in range(rng.randint(2, 5))] + [""]
        elif roll < 0.08:
            out += ["%d. " % (i + 1) + sentence() for i in range(rng.randint(2, 5))] + [""]
        elif roll < 0.10:
            out += ["| Name | Amount | Note |", "|---|---|---|"]
            for _ in range(rng.randint(2, 6)):
                out.append("| %s | %d | %s |" % (rng.choice(vocabulary),
                                                 rng.randint(1, 9999), rng.choice(vocabulary)))
            out.append("")
        else:
            out += [" ".join(sentence() for _ in range(rng.randint(1, 6))), ""]
    with open(os.path.join(folder, "doc%02d.md" % n), "w", encoding="utf-8") as f:
        f.write("\n".join(out))
