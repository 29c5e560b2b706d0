#!/usr/bin/env python3
"""The OCR section of bench/RESULTS.md, from one run of bench/ocr.sh: word F1 of
vellumark-convert and of the tesseract program against the source texts, the two side by
side in time and memory, and one helper's peak on one page. Prints the section and, with
--write FILE, puts it in place of the OCR section of FILE (before the DOCX section, which
its own report keeps last)."""
import argparse
import collections
import datetime
import json
import os
import re

from report import fmt_time as seconds, machine, package_version

OCR_SECTION = "## OCR, measured alone"


def words(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return collections.Counter(re.findall(r"\w+", f.read().lower()))


def f1(found, truth):
    common = sum((found & truth).values())
    if not common:
        return 0.0, 0.0, 0.0
    precision = common / sum(found.values())
    recall = common / sum(truth.values())
    return 2 * precision * recall / (precision + recall), precision, recall


def peak_mb(path):
    with open(path, encoding="utf-8") as f:
        return max(int(line) for line in f if line.strip().isdigit()) / 1024


LANGUAGE_NAMES = {"eng": "English", "deu": "German", "fra": "French", "rus": "Russian",
                  "kor": "Korean"}


def page_texts(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read().split("\f")


def counted(text):
    return collections.Counter(re.findall(r"\w+", text.lower()))


def letters(text):
    # Korean models space the syllables of a word apart, which breaks every word: the
    # letters and digits as a multiset show what was read whatever the spacing.
    return collections.Counter(c for c in text.lower() if c.isalnum())


def languages_table(run):
    """The multilingual scan: word F1 of each language's pages, both readers."""
    folder = f"{run}/languages"
    sections = [line.split() for line in open(f"{folder}/sections", encoding="utf-8")]
    ours = page_texts(f"{folder}/out/multilingual.txt")
    theirs = page_texts(f"{folder}/tesseract.txt")
    models = "+".join(code for code, _ in sections)
    rows, targets, first = [], [], 0
    for code, count in sections:
        count = int(count)
        truth = words(f"{run}/truth/{code}.txt")
        pages = f"{first + 1}" if count == 1 else f"{first + 1}-{first + count}"
        mine_text = "\n".join(ours[first:first + count])
        peer_text = "\n".join(theirs[first:first + count])
        mine = f1(counted(mine_text), truth)
        peer = f1(counted(peer_text), truth)
        with open(f"{run}/truth/{code}.txt", encoding="utf-8") as f:
            truth_letters = letters(f.read())
        mine_c = f1(letters(mine_text), truth_letters)[0]
        peer_c = f1(letters(peer_text), truth_letters)[0]
        rows.append(f"| {LANGUAGE_NAMES.get(code, code)} ({code}) | {pages} | "
                    f"{sum(truth.values())} | {mine[0]:.4f} | {mine[1]:.4f} | {mine[2]:.4f} | "
                    f"{mine_c:.4f} | {peer[0]:.4f} | {peer[1]:.4f} | {peer[2]:.4f} | "
                    f"{peer_c:.4f} |")
        targets.append((f"multilingual scan, {LANGUAGE_NAMES.get(code, code)}: word F1 at least "
                        "the tesseract program's", f"{mine[0]:.4f} (tesseract: {peer[0]:.4f})",
                        mine[0] >= peer[0] - 1e-9))
        first += count
    times = {}
    for tool in ("vellumark", "tesseract"):
        wall, user, system = (float(x) for x in
                              open(f"{folder}/time-{tool}", encoding="utf-8").read().split()[-3:])
        times[tool] = (wall, user + system)
    text = (f"One scan of {first} pages, one page per language (the texts of `bench/ocr-texts`, "
            "written by `bench/make-scans` as its clean 300-dpi scan, DejaVu Serif with the "
            "system's fallback font for Hangul, joined by `pdfunite`), recognised with the "
            f"models `{models}` by `vellumark-convert --ocr auto --ocr-languages {models}` and "
            f"by `tesseract -l {models}` on each page that `pdftoppm -r 300 -gray` rendered, "
            "both with `OMP_THREAD_LIMIT=1`, in the same run. Word F1 is computed for each "
            "language's pages against the words drawn on them; letter F1 compares the "
            "letters and digits as a multiset, whatever the spaces (the Korean model spaces "
            "the syllables of many words apart, which word F1 counts as wrong words).\n\n"
            "| language | page | words | Vellumark word F1 | precision | recall | letter F1 | "
            "tesseract word F1 | precision | recall | letter F1 |\n"
            "|---|---|---|---|---|---|---|---|---|---|---|\n" +
            "\n".join(rows) +
            f"\n\nTime over the {first} pages, one run each: vellumark-convert "
            f"{seconds(times['vellumark'][0])} wall, {seconds(times['vellumark'][1])} CPU "
            f"(default jobs); pdftoppm then tesseract, one page after another, "
            f"{seconds(times['tesseract'][0])} wall, {seconds(times['tesseract'][1])} CPU. "
            "Versions: " + ", ".join(f"tesseract-ocr-{c} {package_version('tesseract-ocr-' + c)}"
                                     for c, _ in sections) +
            f", fonts-nanum {package_version('fonts-nanum')}.")
    return text, targets


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--run", required=True)
    ap.add_argument("--load", default="?")
    ap.add_argument("--seconds", type=int, default=0)
    ap.add_argument("--runs", default="?")
    ap.add_argument("--write", default="-")
    args = ap.parse_args()
    run = args.run

    accuracy = []
    scores = {}
    for doc, label in (("clean", "clean 300-dpi scan, 11 pages, one column"),
                       ("degraded", "200-dpi JPEG scan, 2 pages, two columns, turned 0.8°, noise")):
        truth = words(f"{run}/truth/{doc}.txt")
        for tool, path in (("vellumark-convert", f"{run}/scans/txt/{doc}.txt"),
                           ("tesseract (pdftoppm -r 300 pages)", f"{run}/tesseract/{doc}.txt")):
            score, precision, recall = f1(words(path), truth)
            scores[(doc, tool.split()[0])] = score
            accuracy.append(f"| {label if tool.startswith('vellumark') else ''} | {tool} | "
                            f"{score:.4f} | {precision:.4f} | {recall:.4f} |")

    with open(f"{run}/json/ocr.json", encoding="utf-8") as f:
        timing = {r["command"]: r for r in json.load(f)["results"]}
    ours = timing["vellumark-convert"]
    theirs = timing["tesseract-loop"]
    speed = []
    for name, r, what in (("vellumark-convert", ours, "vellumark-convert --ocr auto, default jobs"),
                          ("tesseract-loop", theirs,
                           "pdftoppm -r 300, then tesseract per page, one after another")):
        cpu = r["user"] + r["system"]
        speed.append(f"| {what} | {seconds(r['median'])} | {r['median'] / ours['median']:.2f} | "
                     f"{seconds(cpu)} | {peak_mb(f'{run}/mem/{name}'):.0f} MB | {len(r['times'])} |")

    one_page = open(f"{run}/mem/one-page.txt", encoding="utf-8").read()
    helper_kib = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", one_page).group(1))
    elapsed = re.search(r"Elapsed \(wall clock\) time.*: (\S+)", one_page).group(1)

    languages, language_targets = languages_table(run)

    ratio = ours["median"] / theirs["median"]
    targets = [
        ("clean scans: word F1 ≥ 0.99, and at least the tesseract program's",
         f"{scores[('clean', 'vellumark-convert')]:.4f} (tesseract: {scores[('clean', 'tesseract')]:.4f})",
         scores[("clean", "vellumark-convert")] >= 0.99
         and scores[("clean", "vellumark-convert")] >= scores[("clean", "tesseract")] - 1e-9),
        ("degraded scan: word F1 ≥ 0.98, and at least the tesseract program's",
         f"{scores[('degraded', 'vellumark-convert')]:.4f} (tesseract: {scores[('degraded', 'tesseract')]:.4f})",
         scores[("degraded", "vellumark-convert")] >= 0.98
         and scores[("degraded", "vellumark-convert")] >= scores[("degraded", "tesseract")] - 1e-9),
        ("time ≤ 0.6 × the pdftoppm + tesseract loop", f"{ratio:.2f}", ratio <= 0.6),
        ("one helper on a 300-dpi A4 page: peak well under 500 MB", f"{helper_kib / 1024:.0f} MB",
         helper_kib / 1024 < 500),
    ] + language_targets

    now = datetime.date.today()
    section = f"""{OCR_SECTION}

Measured on {now:%Y-%m-%d} by `scripts/bench --ocr` (a run of {max(1, args.seconds // 60)} minutes) on {machine()}; the load average was {args.load} when the run started. Every figure of this section comes from that one run. The scans are written by `bench/make-scans` from the text of `/usr/share/common-licenses/GPL-3` (DejaVu Serif, 11 pt; the degraded one 10 pt), and hold page pictures only. Word F1 compares the multiset of words (runs of letters and digits, in lower case) with the words drawn on the pages. Times: hyperfine, {args.runs} runs each (the scans were just written, so in the page cache), medians of wall time; CPU time is the mean user plus system time; peak memory is the largest maximum resident set of any run (GNU time). Versions: libtesseract5 {package_version('libtesseract5')}, tesseract-ocr {package_version('tesseract-ocr')}, tesseract-ocr-eng {package_version('tesseract-ocr-eng')}, poppler-utils {package_version('poppler-utils')}.

### Accuracy against the source text

| scan | reader | word F1 | precision | recall |
|---|---|---|---|---|
""" + "\n".join(accuracy) + f"""

### Speed over both scans (13 pages), side by side

| pipeline | median wall time | × vellumark-convert | CPU time (mean) | peak memory | runs |
|---|---|---|---|---|---|
""" + "\n".join(speed) + f"""

vellumark-convert reads the scanned pages in one-page ranges over its helpers (one per core, one OpenMP thread each); the tesseract program runs with its default threads.

### Memory

One helper recognising page 1 of the clean scan (A4 at 300 dpi, 8.7 megapixels), measured with `/usr/bin/time -v vellumark-convert --jobs 1 --ocr always page.pdf`, which reports the larger of the parent and its one helper (the parent alone stays near 20 MB): maximum resident set {helper_kib / 1024:.0f} MB, in {elapsed}.

### Languages

""" + languages + """

### Targets

| target | measured | met |
|---|---|---|
""" + "\n".join(f"| {t} | {m} | {'yes' if ok else 'no'} |" for t, m, ok in targets) + "\n"

    print(section)
    if args.write != "-":
        text = ""
        if os.path.exists(args.write):
            with open(args.write, encoding="utf-8") as f:
                text = f.read()
        start = text.find(OCR_SECTION)
        if start >= 0:
            end = text.find("\n## ", start + len(OCR_SECTION))
            text = text[:start] + (text[end + 1:] if end >= 0 else "")
        at = text.find("## DOCX reader")
        if at >= 0:
            text = text[:at] + section + "\n" + text[at:]
        else:
            text = text.rstrip("\n") + "\n\n" + section
        with open(args.write, "w", encoding="utf-8") as f:
            f.write(text)
        print(f"written to {args.write}")


if __name__ == "__main__":
    main()
