#!/usr/bin/env python3
# The table of bench/kinds.sh: from hyperfine's JSON for each kind, the medians of wall
# time and the mean CPU time (user and system) of the readers and of the pandoc loop, and
# the word scores of every text against its source's plain text: F1 over the words as a
# multiset, and order, the F1 over consecutive pairs of words. Prints the
# table; with RESULTS.md given, replaces (or adds) its section there.
#   report_kinds.py CORPUS RUN [RESULTS.md]
import collections
import json
import os
import re
import sys

corpus, run = sys.argv[1], sys.argv[2]
results = sys.argv[3] if len(sys.argv) > 3 else ""
word = re.compile(r"\w+", re.UNICODE)
heading = "## RTF, HTML and EPUB readers, measured alone"


def words(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return word.findall(f.read().lower())
    except FileNotFoundError:
        return []


def bag_f1(ref, got):
    a, b = collections.Counter(ref), collections.Counter(got)
    common = sum((a & b).values())
    p = common / max(1, sum(b.values()))
    r = common / max(1, sum(a.values()))
    return 2 * p * r / (p + r) if p + r else 0.0


def scores(ref, got):
    # Order as the F1 over consecutive pairs of words: a word out of place breaks the pairs
    # on both its sides. (An alignment of whole texts from a small vocabulary is too slow.)
    return bag_f1(ref, got), bag_f1(list(zip(ref, ref[1:])), list(zip(got, got[1:])))


lines = ["| kind | files | MB | Vellumark wall (s) | pandoc wall (s) | wall speed-up | "
         "Vellumark CPU (s) | pandoc CPU (s) | CPU speed-up | F1 min / mean | order min / mean "
         "| pandoc F1 mean / order mean |",
         "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
for kind in ("rtf", "html", "epub"):
    with open(os.path.join(run, "json", kind + ".json")) as f:
        runs = {r["command"]: r for r in json.load(f)["results"]}
    mine, peer = runs["vellumark-" + kind], runs["pandoc-" + kind]
    cpu = lambda r: r["user"] + r["system"]
    names = sorted(os.listdir(os.path.join(corpus, kind)))
    size = sum(os.path.getsize(os.path.join(corpus, kind, n)) for n in names) / 1e6
    quality = {}
    for tool in ("vellumark", "pandoc"):
        f1s, orders = [], []
        for name in names:
            base = os.path.splitext(name)[0]
            f1, order = scores(words(os.path.join(corpus, "md", base + ".txt")),
                               words(os.path.join(run, tool + "-" + kind, base + ".txt")))
            f1s.append(f1)
            orders.append(order)
        quality[tool] = (min(f1s), sum(f1s) / len(f1s), min(orders), sum(orders) / len(orders))
    v, p = quality["vellumark"], quality["pandoc"]
    lines.append(f"| {kind.upper()} | {len(names)} | {size:.1f} | {mine['median']:.2f} | "
                 f"{peer['median']:.1f} | {peer['median'] / mine['median']:.0f}x | "
                 f"{cpu(mine):.2f} | {cpu(peer):.1f} | {cpu(peer) / cpu(mine):.0f}x | "
                 f"{v[0]:.3f} / {v[1]:.3f} | {v[2]:.3f} / {v[3]:.3f} | {p[1]:.3f} / {p[3]:.3f} |")
table = "\n".join(lines)
print(table)
if results:
    try:
        load = open(os.path.join(run, "load")).read().strip()
    except FileNotFoundError:
        load = open("/proc/loadavg").read().split(" ", 3)[:3]
        load = " ".join(load)
    section = (heading + "\n\n"
               "Generated Markdown sources (`bench/kinds_sources.py`) written as each kind by "
               "pandoc, then read back (`scripts/bench --kinds`, `bench/kinds.sh`): the readers "
               "through `kinds-convert`, one process over all files of a kind, against "
               "`pandoc -t plain` run on each file; hyperfine medians of wall time and means of "
               "CPU time. F1 and order are word scores against the source's plain text (order: "
               "F1 over consecutive pairs of words). Load average (1, 5, 15 min) when the "
               "timing began: " + load + " on " + str(os.cpu_count()) + " cores; CPU times "
               "are the fairer comparison on a busy machine.\n\n" + table + "\n\n")
    text = open(results, encoding="utf-8").read() if os.path.exists(results) else ""
    start = text.find(heading)
    if start >= 0:
        end = text.find("\n## ", start + len(heading))
        text = text[:start] + section + (text[end + 1:] if end >= 0 else "")
    else:
        text = text.rstrip("\n") + "\n\n" + section
    with open(results, "w", encoding="utf-8") as f:
        f.write(text.rstrip("\n") + "\n")
