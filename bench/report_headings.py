#!/usr/bin/env python3
# The table of bench/headings.sh: for the tagged and the untagged PDFs, how many of the
# source's headings vellumark-convert's Markdown gives as headings (recall), how many of
# its headings are the source's (precision), how many of those found have the source's
# level; and the time of --to markdown and --to json against --to text. Headings are
# compared by their letters and digits alone, lower case, as a multiset per document:
# LibreOffice sets quotes and dashes its own way. Prints the tables; with RESULTS.md
# given, replaces (or adds) its section there.
#   report_headings.py CORPUS RUN [RESULTS.md]
import collections
import glob
import json
import os
import re
import statistics
import sys
import time

from report import run_context, targets_table

corpus, run = sys.argv[1], sys.argv[2]
results = sys.argv[3] if len(sys.argv) > 3 else ""
heading = "## Headings in PDF Markdown"
atx = re.compile(r"^(#{1,6}) (.*)$")


def key(text):
    return "".join(c for c in text.lower() if c.isalnum())


def inline_text(inlines):
    out = []
    for i in inlines:
        t, c = i.get("t"), i.get("c")
        if t == "Str":
            out.append(c)
        elif t in ("Space", "SoftBreak", "LineBreak"):
            out.append(" ")
        elif t in ("Code", "Math", "RawInline"):
            out.append(c[1] if t != "Math" else c[1])
        elif t in ("Emph", "Strong", "Strikeout", "Underline", "SmallCaps", "Superscript",
                   "Subscript"):
            out.append(inline_text(c))
        elif t in ("Link", "Image", "Span"):
            out.append(inline_text(c[1]))
        elif t == "Quoted":
            out.append(inline_text(c[1]))
        elif t == "Cite":
            out.append(inline_text(c[1]))
    return "".join(out)


def source_headings(path):
    """(level, text) of every heading pandoc reads in the source, in order."""
    found = []

    def walk(blocks):
        for b in blocks:
            t, c = b.get("t"), b.get("c")
            if t == "Header":
                found.append((c[0], inline_text(c[2])))
            elif t in ("BlockQuote", "Div"):
                walk(c if t == "BlockQuote" else c[1])
            elif t in ("BulletList", "OrderedList"):
                for item in (c if t == "BulletList" else c[1]):
                    walk(item)
    walk(json.load(open(path, encoding="utf-8"))["blocks"])
    return [(level, text) for level, text in found if key(text)]


def markdown_headings(path):
    found = []
    try:
        lines = open(path, encoding="utf-8", errors="replace").read().split("\n")
    except OSError:
        return None
    for line in lines:
        m = atx.match(line)
        if m:
            found.append((len(m.group(1)), re.sub(r"\\(.)", r"\1", m.group(2))))
    return found


def score(kind):
    expected = found = matched = same_level = docs = missing = 0
    for source in sorted(glob.glob(os.path.join(corpus, "md", "*.json"))):
        name = os.path.basename(source)[:-5]
        want = source_headings(source)
        got = markdown_headings(os.path.join(run, kind + "-markdown", name + ".md"))
        if got is None:
            missing += 1
            continue
        docs += 1
        want_keys = collections.Counter(key(t) for _, t in want)
        got_keys = collections.Counter(key(t) for _, t in got)
        expected += sum(want_keys.values())
        found += sum(got_keys.values())
        matched += sum((want_keys & got_keys).values())
        same_level += sum((collections.Counter((l, key(t)) for l, t in want) &
                           collections.Counter((l, key(t)) for l, t in got)).values())
    return dict(docs=docs, missing=missing, expected=expected, found=found, matched=matched,
                same_level=same_level)


def timing(name):
    """Median wall, CPU (hyperfine: the mean; in rounds: the median) and runs."""
    if "-inprocess-" in name:
        kind, form = name.split("-inprocess-")
        r = json.load(open(os.path.join(run, "json", kind + "-inprocess.json")))[form]
        return statistics.median(r["wall"]), statistics.median(r["cpu"]), len(r["cpu"])
    r = json.load(open(os.path.join(run, "json", name + ".json")))["results"][0]
    return r["median"], r["user"] + r["system"], len(r["times"])


def pct(a, b):
    return f"{100.0 * a / b:.1f}%" if b else "-"


def ms(s):
    return f"{s * 1000:.0f} ms" if s < 10 else f"{s:.2f} s"


rows = ["| PDFs | documents | source headings | headings in Markdown | recall | precision | "
        "same level |", "|---|---:|---:|---:|---:|---:|---:|"]
scores = {}
for kind in ("tagged", "untagged"):
    s = scores[kind] = score(kind)
    rows.append(f"| {kind} | {s['docs']} | {s['expected']} | {s['found']} | "
                f"{pct(s['matched'], s['expected'])} | {pct(s['matched'], s['found'])} | "
                f"{pct(s['same_level'], s['matched'])} |")
time_rows = ["| PDFs | run by | form | median wall | CPU | wall ÷ text | CPU ÷ text | "
             "runs |", "|---|---|---|---:|---:|---:|---:|---:|"]
ratios = {}
for kind in ("tagged", "untagged"):
    for by, prefix in (("vellumark-convert", ""), ("the reader alone", "inprocess-")):
        base_wall, base_cpu, _ = timing(f"{kind}-{prefix}text")
        for form in ("text", "markdown", "json"):
            wall, cpu, n = timing(f"{kind}-{prefix}{form}")
            ratios[(kind, prefix, form)] = (wall / base_wall, cpu / base_cpu)
            if prefix:
                # The machine's speed drifts between rounds: each form against the text
                # of its own round.
                r = json.load(open(os.path.join(run, "json", kind + "-inprocess.json")))
                ratios[(kind, prefix, form)] = tuple(
                    statistics.median(a / b for a, b in zip(r[form][m], r["text"][m]))
                    for m in ("wall", "cpu"))
            wall_ratio, cpu_ratio = ratios[(kind, prefix, form)]
            time_rows.append(f"| {kind} | {by} | {form} | {ms(wall)} | {ms(cpu)} | "
                             f"{wall_ratio:.2f}x | {cpu_ratio:.2f}x | {n} |")
t, u = scores["tagged"], scores["untagged"]


def worst(prefix, form):
    return max(ratios[(k, prefix, form)][1] for k in ("tagged", "untagged"))
targets = [
    ("tagged: heading recall 100%", pct(t["matched"], t["expected"]),
     t["expected"] > 0 and t["matched"] == t["expected"]),
    ("untagged: heading recall and precision", pct(u["matched"], u["expected"]) + " / " +
     pct(u["matched"], u["found"]), None),
    ("Markdown costs <= 1.15x text (CPU, the reader alone, the worse of both sets)",
     f"{worst('inprocess-', 'markdown'):.2f}x", worst("inprocess-", "markdown") <= 1.15),
    ("JSON costs <= 1.15x text (the same)", f"{worst('inprocess-', 'json'):.2f}x",
     worst("inprocess-", "json") <= 1.15),
    ("Markdown and JSON through vellumark-convert (CPU, language and metadata included)",
     f"{worst('', 'markdown'):.2f}x / {worst('', 'json'):.2f}x", None),
]
target_table = targets_table(targets)
table = "\n".join(rows) + "\n\n" + "\n".join(time_rows)
print(table + "\n\n" + target_table)
if results:
    commit, load, load_end = run_context(run)
    section = (heading + "\n\n"
               "Measured on " + time.strftime("%Y-%m-%d") + " by `scripts/bench --headings` "
               "(`bench/headings.sh`, Vellumark at commit " + commit + ") on " +
               str(os.cpu_count()) + " cores; the load average (1, 5, 15 min) was " + load +
               " when the timing began and " + load_end + " when it ended. Sources: the first " +
               str(t["docs"]) + " Markdown files under `/usr/share/doc` (3 to 40 KB, at least "
               "three ATX headings, in name order), written by `pandoc -f gfm` as ODT and by "
               "LibreOffice as a tagged and an untagged PDF (`UseTaggedPDF` true and false). "
               "The source's headings are those `pandoc -f gfm -t json` reads; a heading counts "
               "as found when `vellumark-convert --to markdown` writes a heading line of the "
               "same letters and digits (lower case, per document as a multiset); same level: "
               "of those, the ones at the source's level. Times: hyperfine, one warm-up run, "
               "medians of wall time and means of CPU time (user plus system of every child "
               "process) of `vellumark-convert --to FORM --output-dir DIR FILES...`; and for the "
               "reader alone, `bench/inprocess-convert --to FORM FILES...` (every file read in "
               "its own process, without the pipeline's language and metadata), the three forms "
               "in turn round after round by `bench/cpu_rounds.py`, medians of wall and CPU "
               "time, and the ratios the medians of each round's own (the machine's speed "
               "drifted between rounds). An untagged PDF's heading is found only when it is set "
               "at least 1.15 times as large as the body text: LibreOffice's default Heading 4 "
               "to 6 are not (Heading 4 is 11.9 pt over 12 pt text), nor are headings set in "
               "a smaller code font, as many of the Node.js API pages' are.\n\n" +
               table + "\n\n" + target_table + "\n\n")
    text = open(results, encoding="utf-8").read() if os.path.exists(results) else ""
    start = text.find(heading)
    if start >= 0:
        end = text.find("\n## ", start + len(heading))
        text = text[:start] + (text[end + 1:] if end >= 0 else "")
    text = text.rstrip("\n") + "\n\n" + section
    with open(results, "w", encoding="utf-8") as f:
        f.write(text.rstrip("\n") + "\n")
