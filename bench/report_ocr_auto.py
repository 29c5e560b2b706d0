#!/usr/bin/env python3
"""The section of bench/RESULTS.md on the default OCR mode over born-digital PDFs, from one
run of bench/ocr_auto.sh: time and memory of `--ocr auto` beside `--ocr off`, and every
page whose text differs between the two, with what the page holds (its text without OCR,
the share of the page its largest picture covers, from pdfimages and pdfinfo). Prints the
section and, with --write FILE, puts it in place of the same section of FILE."""
import argparse
import datetime
import json
import os
import re
import subprocess

from report import fmt_time as seconds, machine, package_version, write_section

SECTION = "## Default OCR mode on born-digital PDFs"


def load(run, name):
    with open(os.path.join(run, "json", name + ".json"), encoding="utf-8") as f:
        return json.load(f)["results"][0]


def rows(path):
    """input -> status, from a run's TSV rows."""
    found = {}
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) >= 3:
                found[parts[0]] = parts[2]
    return found


def pages(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
    except FileNotFoundError:
        return None
    parts = text.split("\f")
    if parts and parts[-1] == "":
        parts.pop()
    return parts


def recognised_without_text(path):
    """file -> pages recognised that gave no text, from the notes of a run's standard
    error ("page 3: a picture without readable text", "pages 4, 7: pictures without ...")."""
    found = {}
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                m = re.match(r"vellumark-convert: (.*?\.pdf): (.*)$", line.rstrip("\n"))
                if not m:
                    continue
                for note in m.group(2).split("; "):
                    n = re.match(r"pages? ([\d, ]+): (a picture|pictures) without readable text", note)
                    if n:
                        found.setdefault(m.group(1), []).extend(
                            int(x) for x in n.group(1).replace(" ", "").split(",") if x)
    except FileNotFoundError:
        return None
    return found


def page_size(pdf, page):
    out = subprocess.run(["pdfinfo", "-f", str(page), "-l", str(page), pdf],
                         capture_output=True, text=True, check=False).stdout
    m = re.search(r"Page\s+%d size:\s+([\d.]+) x ([\d.]+)" % page, out)
    return (float(m.group(1)), float(m.group(2))) if m else None


def picture_cover(pdf, page):
    """The share of the page the largest image drawn on it covers (from its pixels and
    the resolution pdfimages computes from how it is drawn), or None."""
    size = page_size(pdf, page)
    out = subprocess.run(["pdfimages", "-list", "-f", str(page), "-l", str(page), pdf],
                         capture_output=True, text=True, check=False).stdout
    best = 0.0
    for line in out.splitlines()[2:]:
        f = line.split()
        if len(f) < 14 or f[2] not in ("image", "mask", "smask", "stencil"):
            continue
        try:
            w, h, xppi, yppi = int(f[3]), int(f[4]), float(f[12]), float(f[13])
        except ValueError:
            continue
        if size and xppi > 0 and yppi > 0:
            best = max(best, (w / xppi * 72) * (h / yppi * 72) / (size[0] * size[1]))
    return None if size is None else best


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--run", required=True)
    ap.add_argument("--runs", default="?")
    ap.add_argument("--seconds", type=int, default=0)
    ap.add_argument("--write", default="-")
    args = ap.parse_args()
    run, corpus = args.run, args.corpus
    auto, off = load(run, "auto"), load(run, "off")
    load_start = open(os.path.join(run, "load")).read().strip()
    load_end = open(os.path.join(run, "load-end")).read().strip()

    pdfs = []
    for root, _, files in os.walk(corpus):
        pdfs += [os.path.relpath(os.path.join(root, n), corpus) for n in files if n.endswith(".pdf")]
    pdfs.sort()
    total_pages = 0
    differing, failed = [], []
    status_auto, status_off = rows(os.path.join(run, "auto.tsv")), rows(os.path.join(run, "off.tsv"))
    for rel in pdfs:
        if status_auto.get(rel) != "Created" or status_off.get(rel) != "Created":
            failed.append(f"{rel}: auto {status_auto.get(rel, '?')}, off {status_off.get(rel, '?')}")
        txt = rel[:-4] + ".txt"
        a, o = pages(os.path.join(run, "auto", txt)), pages(os.path.join(run, "off", txt))
        if a is None or o is None:
            continue
        total_pages += len(o)
        for i in range(max(len(a), len(o))):
            pa = a[i] if i < len(a) else None
            po = o[i] if i < len(o) else None
            if pa != po:
                differing.append((rel, i + 1, po or "", pa or ""))

    lines = []
    unexplained = 0
    for rel, page, po, pa in differing:
        cover = picture_cover(os.path.join(corpus, rel), page)
        words_off, words_auto = len(po.split()), len(pa.split())
        scan_like = words_off == 0 and cover is not None and cover >= 0.5
        if not scan_like:
            unexplained += 1
        sample = " ".join(pa.split()[:8]).replace("|", "\\|")
        lines.append(f"| {rel} | {page} | {words_off} | {words_auto} | "
                     f"{'-' if cover is None else f'{cover:.0%}'} | "
                     f"{'yes' if scan_like else '**no**'} | {sample} |")

    silent = recognised_without_text(os.path.join(run, "auto.err"))
    if silent is None:
        silent_text = "(the notes of the run were not kept)"
    else:
        silent_pages = sum(len(v) for v in silent.values())
        listed = "; ".join(f"{os.path.relpath(k, corpus)}: {', '.join(map(str, v))}"
                           for k, v in sorted(silent.items()))
        silent_text = (f"{silent_pages} pages in {len(silent)} files are scan-like but were found to "
                       f"be pictures without readable text (\"a picture without readable text\": "
                       f"by the quick look at the picture, or by recognition that gave nothing), so "
                       f"their text is the same in both modes: {listed or 'none'}.")

    extra = (auto["user"] + auto["system"]) - (off["user"] + off["system"])
    recognised = len(differing) + (sum(len(v) for v in silent.values()) if silent else 0)
    if recognised:
        silent_text += (f" With the {len(differing)} pages whose text differs, {recognised} pages "
                        f"were looked at or recognised; the extra CPU time of `--ocr auto`, "
                        f"{seconds(extra)}, is {seconds(extra / recognised)} per such page.")

    def peaks(r):
        helpers = {n: v for n, v in r["by_name"].items() if not n.startswith("vellumark-conv")}
        parent = max((v["peak"] for n, v in r["by_name"].items() if n.startswith("vellumark-conv")),
                     default=0)
        helper = max((v["peak"] for v in helpers.values()), default=0)
        # The kernel keeps the first 15 bytes of a process's name.
        names = ", ".join(f"{'vellumark-extract' if n == 'vellumark-extra' else n} ×{v['processes']} {v['peak'] / 2**20:.0f} MB"
                          for n, v in sorted(helpers.items()))
        return parent, helper, names

    table = []
    for label, r in (("`--ocr auto` (the default)", auto), ("`--ocr off`", off)):
        parent, helper, names = peaks(r)
        cpu = r["user"] + r["system"]
        table.append(f"| {label} | {seconds(r['median'])} | {r['median'] / off['median']:.3f} | "
                     f"{seconds(cpu)} | {cpu / (off['user'] + off['system']):.3f} | "
                     f"{r['gnu_time_peak'] / 2**20:.0f} MB | {parent / 2**20:.0f} MB | {names} | "
                     f"{r['tree_peak'] / 2**20:.0f} MB | {len(r['times'])} |")

    wall_ratio = auto["median"] / off["median"]
    cpu_ratio = (auto["user"] + auto["system"]) / (off["user"] + off["system"])
    helper_peak = max(peaks(auto)[1], peaks(off)[1])
    targets = [
        ("`--ocr auto` ≤ 1.1 × the time of `--ocr off`",
         f"{wall_ratio:.3f} (CPU time: {cpu_ratio:.3f})", wall_ratio <= 1.1),
        ("peak memory ≤ 300 MB per helper", f"{helper_peak / 2**20:.0f} MB", helper_peak <= 300 * 2**20),
        ("pages whose text differs between the modes are scans only (no word without OCR, "
         "a picture over half the page)",
         f"{len(differing)} differ, {unexplained} not scan-like", unexplained == 0),
        ("every PDF converted in both modes", f"{len(pdfs) - len(failed)} of {len(pdfs)}", not failed),
    ]

    now = datetime.date.today()
    section = f"""{SECTION}

Measured on {now:%Y-%m-%d} by `scripts/bench --ocr-auto` (`bench/ocr_auto.sh`, a run of {max(1, args.seconds // 60)} minutes) on {machine()}; the load average was {load_start} when the timing began and {load_end} when it ended. Every PDF of Debian's texlive-pictures-doc {package_version('texlive-pictures-doc')} ({len(pdfs)} files, {total_pages} pages: TeX-made manuals of drawing packages, a few with screenshots) converted by `vellumark-convert --output-dir DIR CORPUS` with the default jobs, once with `--ocr auto` (the default) and once with `--ocr off`, in turn (`bench/tree_time.py`, {args.runs} runs each, no warm-up: the files were just read). Times: medians of wall time; CPU time is the mean user plus system time of the program and its helpers. Memory: GNU time's maximum resident set of the program (the largest single process of the tree), each process's own high-water mark (VmHWM) read every 50 ms while it ran, and the largest sum of the tree's resident sets at one reading; the largest of every run. Versions: libtesseract5 {package_version('libtesseract5')}, tesseract-ocr-eng {package_version('tesseract-ocr-eng')}, libpoppler-cpp0v5 {package_version('libpoppler-cpp0v5')}.

| mode | median wall time | ÷ off | CPU time (mean) | ÷ off | GNU time peak | program's own peak | helpers' own peaks | tree peak (sum) | runs |
|---|---|---|---|---|---|---|---|---|---|
""" + "\n".join(table) + f"""

### Pages whose text differs between the two modes

""" + silent_text + """

Pages are the texts split at form feeds. Words without OCR counts the words of the page's text with `--ocr off`; picture cover is the share of the page that its largest picture covers (its pixels over the resolution `pdfimages -list` gives, against the page size from `pdfinfo`); a page is scan-like when it has no word without OCR and a picture covers at least half of it.

""" + ("| file | page | words without OCR | words with OCR | picture cover | scan-like | first words read by OCR |\n"
       "|---|---|---|---|---|---|---|\n" + "\n".join(lines) if lines else "None: every page's text is the same in both modes.") + \
        ("\n\nFailed in a mode: " + "; ".join(failed) if failed else "") + """

### Targets

| target | measured | met |
|---|---|---|
""" + "\n".join(f"| {t} | {m} | {'yes' if ok else '**no**'} |" for t, m, ok in targets) + "\n"

    print(section)
    if args.write != "-":
        write_section(args.write, SECTION, section)
        print(f"written to {args.write}")


if __name__ == "__main__":
    main()
