#!/usr/bin/env python3
# The table of bench/kinds.sh: for every kind and every tool that read it, the hyperfine
# median of wall time and mean CPU time (user and system, child processes included), the
# ratio to vellumark-convert's, and the word scores of every text against its source: F1
# over the words as a multiset, and order, the F1 over consecutive pairs of words. A kind
# that vellumark-convert did not read gives a row saying why. Prints the tables; with
# RESULTS.md given, replaces (or adds) its section there.
#   report_kinds.py CORPUS RUN [RESULTS.md]
import collections
import json
import os
import re
import sys
import time

from report import run_context, targets_table

corpus, run = sys.argv[1], sys.argv[2]
results = sys.argv[3] if len(sys.argv) > 3 else ""
word = re.compile(r"\w+", re.UNICODE)
heading = "## Every document kind against the tools users run instead"
old_heading = "## RTF, HTML and EPUB readers, measured alone"

KINDS = [  # kind, source folder, what it is
    ("rtf", "md", "document"), ("html", "md", "document"), ("epub", "md", "document"),
    ("docx", "md", "document"), ("odt", "md", "document"), ("doc", "md", "document"),
    ("xlsx", "sheets", "sheet"), ("ods", "sheets", "sheet"), ("xls", "sheets", "sheet"),
    ("pptx", "slides", "slides"), ("ppt", "slides", "slides"), ("odp", "slides", "slides"),
    ("png", "images", "image"), ("tiff", "images", "image"),
]
ZIP_XML = {"docx", "odt", "epub", "xlsx", "ods", "pptx", "odp"}
PEERS = {"libreoffice": "LibreOffice, one call", "pandoc": "pandoc -t plain, a loop",
         "tesseract": "tesseract program, a page a call"}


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


def output(folder, base):
    for ext in (".txt", ".csv"):
        if os.path.exists(os.path.join(folder, base + ext)):
            return os.path.join(folder, base + ext)
    return os.path.join(folder, base + ".txt")


def timing(kind, tool):
    try:
        with open(os.path.join(run, "json", f"{kind}-{tool}.json")) as f:
            r = json.load(f)["results"][0]
    except (FileNotFoundError, ValueError):  # not timed, or cut short
        return None
    return r["median"], r["user"] + r["system"], len(r["times"])


def quality(kind, source, tool, names):
    f1s, orders = [], []
    for name in names:
        base = os.path.splitext(name)[0]
        f1, order = scores(words(os.path.join(corpus, source, base + ".txt")),
                           words(output(os.path.join(run, f"{tool}-{kind}"), base)))
        f1s.append(f1)
        orders.append(order)
    return min(f1s), sum(f1s) / len(f1s), min(orders), sum(orders) / len(orders)


def reading(kind):
    """(documents created, documents, first failure reason) of the untimed run."""
    created = total = 0
    try:
        with open(os.path.join(run, "rows", kind + ".tsv"), encoding="utf-8") as f:
            for line in f:
                total += 1
                created += line.rstrip("\n").split("\t")[-1] == "Created"
    except FileNotFoundError:
        pass
    reason = ""
    try:
        with open(os.path.join(run, "rows", kind + ".err"), encoding="utf-8",
                  errors="replace") as f:
            first = f.readline().strip()
        reason = first.split(": ", 2)[-1] if first else ""
    except FileNotFoundError:
        pass
    return created, total, reason


fmt = lambda s: f"{s:.0f} s" if s >= 100 else f"{s:.2f} s" if s >= 1 else f"{s * 1000:.0f} ms"
lines = ["| kind | files | MB | tool | median wall | CPU (mean) | wall ÷ Vellumark | "
         "CPU ÷ Vellumark | F1 min / mean | order min / mean | runs |",
         "|---|---:|---:|---|---:|---:|---:|---:|---|---|---:|"]
targets = []
for kind, source, what in KINDS:
    folder = os.path.join(corpus, kind)
    if not os.path.isdir(folder):
        continue
    names = sorted(n for n in os.listdir(folder) if n.endswith("." + kind))
    size = sum(os.path.getsize(os.path.join(folder, n)) for n in names) / 1e6
    created, total, reason = reading(kind)
    mine = timing(kind, "vellumark")
    first = f"| {kind.upper()} | {len(names)} | {size:.1f} | "
    if total == 0:
        continue  # not measured in this run (VELLUMARK_KINDS)
    if created == 0:
        lines.append(first + f"Vellumark: **not read** ({reason or 'no text'}) | - | - | - | - | - | - | - |")
        targets.append((f"{kind.upper()}: read", "not read", None))
        mine = None
    else:
        q = quality(kind, source, "vellumark", names)
        note = "" if created == total else f" ({total - created} of {total} failed)"
        lines.append(first + f"vellumark-convert{note} | {fmt(mine[0])} | {fmt(mine[1])} | 1 | 1 | "
                     f"{q[0]:.3f} / {q[1]:.3f} | {q[2]:.3f} / {q[3]:.3f} | {mine[2]} |")
        if what != "image":
            ok = q[0] >= 0.98 and q[2] >= 0.97
            targets.append((f"{kind.upper()}: F1 ≥ 0.98 and order ≥ 0.97 (every file)",
                            f"F1 min {q[0]:.3f}, order min {q[2]:.3f}", ok))
    for peer in ("libreoffice", "pandoc", "tesseract"):
        t = timing(kind, peer)
        if t is None:
            continue
        q = quality(kind, source, peer, names)
        ratio = (f"{t[0] / mine[0]:.1f}x", f"{t[1] / mine[1]:.1f}x") if mine else ("-", "-")
        lines.append(f"|  |  |  | {PEERS[peer]} | {fmt(t[0])} | {fmt(t[1])} | {ratio[0]} | "
                     f"{ratio[1]} | {q[0]:.3f} / {q[1]:.3f} | {q[2]:.3f} / {q[3]:.3f} | {t[2]} |")
        if not mine:
            continue
        speed = t[0] / mine[0]
        if kind in ZIP_XML and peer == "libreoffice":
            targets.append((f"{kind.upper()}: ≥ 10× faster than LibreOffice's one call",
                            f"{speed:.1f}× (CPU: {t[1] / mine[1]:.1f}×)", speed >= 10))
        elif kind in ZIP_XML and peer == "pandoc":
            targets.append((f"{kind.upper()}: ≥ 5× faster than the pandoc loop",
                            f"{speed:.1f}× (CPU: {t[1] / mine[1]:.1f}×)", speed >= 5))
        elif kind in ("rtf", "html") and peer == "pandoc":
            targets.append((f"{kind.upper()}: ≥ 5× faster than the pandoc loop",
                            f"{speed:.1f}× (CPU: {t[1] / mine[1]:.1f}×)", speed >= 5))
        elif peer == "tesseract":
            targets.append((f"{kind.upper()}: time per page ≤ 1.1 × the tesseract program's",
                            f"{mine[0] / t[0]:.2f} (CPU: {mine[1] / t[1]:.2f}; "
                            f"{fmt(mine[0] / len(names))} against {fmt(t[0] / len(names))} a page)",
                            mine[0] / t[0] <= 1.1))

table = "\n".join(lines)
target_table = targets_table(targets)
print(table + "\n\n" + target_table)
if results:
    commit, load, load_end = run_context(run)
    section = (heading + "\n\n"
               "Measured on " + time.strftime("%Y-%m-%d") + " by `scripts/bench --kinds` "
               "(`bench/kinds.sh`, Vellumark at commit " + commit + ") on " + str(os.cpu_count()) +
               " cores; the load average (1, 5, 15 min) was " + load + " when the timing began "
               "and " + load_end + " when it ended: CPU times are the fairer comparison on a "
               "busy machine. Sources from `bench/kinds_sources.py`: Markdown documents written "
               "by pandoc as RTF, HTML, EPUB, DOCX and ODT, and by LibreOffice as DOC (from the "
               "DOCX); CSV tables written by LibreOffice as XLSX, ODS and XLS; flat OpenDocument "
               "presentations written by LibreOffice as PPTX, PPT and ODP; the pages of two short "
               "documents printed to PDF by LibreOffice and rendered by `pdftoppm -r 300 -gray` "
               "as PNG and TIFF. Each kind is timed by hyperfine in turn: `vellumark-convert "
               "--output-dir DIR FILES...` (default jobs, after a warm-up run; images `--jobs 1`; "
               "DOC, XLS, PPT and images one run without warm-up), LibreOffice's one call `soffice --headless --convert-to "
               "'txt:Text (encoded):UTF8' --outdir DIR FILES...` (its own profile; for sheets "
               "`csv` with UTF-8, for slides, which it cannot export as text, `pdf` and then "
               "`pdftotext` on each), `pandoc -t plain --wrap=none` on each file, and the "
               "tesseract program on each image, one run each without warm-up (the files had just "
               "been read); OCR with one thread on both sides "
               "(`OMP_THREAD_LIMIT=1`). Medians of wall time, means of CPU time (user plus "
               "system of every child process). F1 and order are word scores against the "
               "source's text (order: F1 over consecutive pairs of words); for images the "
               "source is `pdftotext` of the printed page, recognised by both with the English "
               "model alone, which cannot read the sources' Cyrillic and Japanese words. DOC, XLS and PPT are read by "
               "LibreOffice inside Vellumark too, so their speed has no target.\n\n" +
               table + "\n\n" + target_table + "\n\n")
    text = open(results, encoding="utf-8").read() if os.path.exists(results) else ""
    for h in (heading, old_heading):
        start = text.find(h)
        if start >= 0:
            end = text.find("\n## ", start + len(h))
            text = text[:start] + (text[end + 1:] if end >= 0 else "")
    text = text.rstrip("\n") + "\n\n" + section
    with open(results, "w", encoding="utf-8") as f:
        f.write(text.rstrip("\n") + "\n")
