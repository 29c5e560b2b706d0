#!/usr/bin/env python3
"""Turns one run of scripts/bench into a table: reads hyperfine's JSON exports, the
peak memory that GNU time recorded for every run, Google Benchmark's JSON output, the
corpus manifests and the PDF text check; prints the table and, with --write, writes it
as Markdown with the date and the machine."""
import argparse
import datetime
import json
import os
import platform
import re
import statistics
import subprocess
import sys

MB = 1e6


def load_json(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except FileNotFoundError:
        return None


def median_seconds(run, name):
    data = load_json(os.path.join(run, "json", name + ".json"))
    if not data:
        return None
    return statistics.median(data["results"][0]["times"])


def cpu_seconds(run, name):
    """Mean user plus system time of the runs: what the tool itself spent, which other
    work on a shared machine disturbs less than the wall time."""
    data = load_json(os.path.join(run, "json", name + ".json"))
    if not data:
        return None
    return data["results"][0]["user"] + data["results"][0]["system"]


def run_count(run, name):
    data = load_json(os.path.join(run, "json", name + ".json"))
    return len(data["results"][0]["times"]) if data else 0


def peak_bytes(run, name):
    """The largest maximum resident set of any run, from GNU time's %M (KiB)."""
    try:
        with open(os.path.join(run, "mem", name), encoding="utf-8") as f:
            values = [int(line) for line in f if line.strip().isdigit()]
    except FileNotFoundError:
        return None
    return max(values) * 1024 if values else None


def manifest(corpus, kind):
    rows = {}
    with open(os.path.join(corpus, kind, "manifest.tsv"), encoding="utf-8") as f:
        for line in f:
            name, value = line.rstrip("\n").split("\t")
            rows[name] = int(value)
    return rows


def gbench(run, name):
    data = load_json(os.path.join(run, "json", name + ".json"))
    if not data:
        return {}
    # The median of repetitions where there are several, else the single run.
    found = {}
    for b in data["benchmarks"]:
        if b.get("run_type", "iteration") == "iteration":
            found.setdefault(b.get("run_name", b["name"]), b)
        elif b.get("aggregate_name") == "median":
            name = re.sub(r"/repeats:\d+$", "", b["run_name"])
            found[name] = dict(b, name=name)
    return found


def xml_rate(b):
    """The DOCX reader's rate over document XML: per second of wall time, and per second
    of the process's CPU time (its inflating thread included)."""
    real, cpu = seconds_of(b)
    return (f"{b['xml_MB'] / real:.0f} MB/s of document XML "
            f"({b['xml_MB'] / cpu:.0f} MB/s per CPU second)")


def docx_targets(run, extract, big_peak, big_text, target):
    """The DOCX targets, shared by the full run and scripts/bench --docx."""
    def ratio(t, base):
        return t / base if t and base else None

    ours = median_seconds(run, "vellumark-docx")
    for name, times in (("docx2txt", 20), ("pandoc", 10)):
        r = ratio(median_seconds(run, name), ours)
        r_cpu = ratio(cpu_seconds(run, name), cpu_seconds(run, "vellumark-docx"))
        target(f"DOCX corpus: ≥ {times}× faster than {name}",
               f"{fmt_ratio(r)}× (CPU time: {fmt_ratio(r_cpu)}×)", None if r is None else r >= times)
    for b in extract.values():
        if b["name"].startswith("convert_docx_to_txt/"):
            real, _ = seconds_of(b)
            rate = b["xml_MB"] / real
            target("big.docx: in-process rate ≥ 150 MB/s of document XML", xml_rate(b), rate >= 150)
    r = ratio(median_seconds(run, "vellumark-big-docx"), median_seconds(run, "unzip-big-docx"))
    r_cpu = ratio(cpu_seconds(run, "vellumark-big-docx"), cpu_seconds(run, "unzip-big-docx"))
    target("big.docx: vellumark-convert ≤ 2 × unzip -p of its document XML",
           f"{fmt_ratio(r)}× (CPU time: {fmt_ratio(r_cpu)}×)", None if r is None else r <= 2)
    r = ratio(big_peak, big_text)
    target("big.docx: peak memory < 3 × its text", f"{fmt_ratio(r)}× ({fmt_mb(big_peak)} for {fmt_mb(big_text)})",
           None if r is None else r < 3)


def seconds_of(bench):
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[bench["time_unit"]]
    return bench["real_time"] * scale, bench["cpu_time"] * scale


def fmt_time(s):
    if s is None:
        return "-"
    if s >= 100:
        return f"{s:.0f} s"
    if s >= 1:
        return f"{s:.2f} s"
    return f"{s * 1000:.0f} ms"


def fmt_mb(b):
    return "-" if b is None else f"{b / MB:.0f} MB" if b >= 10 * MB else f"{b / MB:.1f} MB"


def fmt_ratio(r):
    return "-" if r is None else f"{r:.2f}" if r < 10 else f"{r:.1f}"


def package_version(name):
    try:
        return subprocess.run(["dpkg-query", "-W", "-f=${Version}", name], capture_output=True,
                              text=True, check=False).stdout.strip() or "?"
    except OSError:
        return "?"


def machine():
    cpu = "unknown processor"
    with open("/proc/cpuinfo", encoding="utf-8") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    mem_kib = 0
    with open("/proc/meminfo", encoding="utf-8") as f:
        for line in f:
            if line.startswith("MemTotal:"):
                mem_kib = int(line.split()[1])
    system = platform.system()
    try:
        with open("/etc/os-release", encoding="utf-8") as f:
            for line in f:
                if line.startswith("PRETTY_NAME="):
                    system = line.split("=", 1)[1].strip().strip('"')
    except FileNotFoundError:
        pass
    return f"{cpu}, {os.cpu_count()} cores, {mem_kib / 1024 / 1024:.0f} GiB memory, {system}"


def table(header, rows):
    widths = [max(len(str(r[i])) for r in [header] + rows) for i in range(len(header))]
    plain = [" | ".join(str(c).ljust(w) for c, w in zip(r, widths)) for r in [header] + rows]
    plain.insert(1, "-+-".join("-" * w for w in widths))
    md = ["| " + " | ".join(header) + " |", "|" + "|".join("---" for _ in header) + "|"]
    md += ["| " + " | ".join(str(c) for c in r) + " |" for r in rows]
    return "\n".join(plain), "\n".join(md)


def targets_table(targets):
    """The targets as a Markdown table: (target, measured, met), met None when there is none."""
    return "\n".join(["| target | measured | met |", "|---|---|---|"] +
                     [f"| {t} | {m} | {'-' if ok is None else 'yes' if ok else '**no**'} |"
                      for t, m, ok in targets])


def run_context(run):
    """The commit measured and the load averages a run's script kept at its start and end."""
    commit = subprocess.run(["git", "-C", os.path.dirname(os.path.abspath(__file__)), "rev-parse",
                             "--short", "HEAD"], capture_output=True, text=True,
                            check=False).stdout.strip() or "?"
    load = open(os.path.join(run, "load")).read().strip()
    load_end = open(os.path.join(run, "load-end")).read().strip()
    return commit, load, load_end


def inprocess_row(b):
    """A row of the in-process table for one Google Benchmark result."""
    real, cpu = seconds_of(b)
    figures = []
    if "items_per_second" in b:
        figures.append(f"{b['items_per_second'] / 1e6:.2f} M paths/s")
    if "addFiles_ms" in b:
        figures.append(f"addFiles call alone {b['addFiles_ms']:.0f} ms")
    if "rows" in b:
        figures.append(f"{int(b['rows'])} rows")
    if "xml_MB/s" in b:
        figures.append(xml_rate(b))
    if "pages/s" in b:
        figures.append(f"{b['pages/s']:.0f} pages/s")
    if "peak_MB" in b:
        figures.append(f"peak +{b['peak_MB']:.0f} MB over {b['text_MB']:.0f} MB of text "
                       f"({b.get('peak/text', 0):.2f}×)")
    if b.get("error_occurred"):
        figures = ["failed: " + b.get("error_message", "")]
    return [b["name"], fmt_time(real), fmt_time(cpu), "; ".join(figures)]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--run", required=True)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--load", default="?")
    ap.add_argument("--seconds", type=int, default=0)
    ap.add_argument("--settings", default="")
    ap.add_argument("--write")
    args = ap.parse_args()
    run, corpus = args.run, args.corpus
    settings = dict(kv.split("=") for kv in args.settings.split())

    pdf_pages = manifest(corpus, "pdf")
    docx_xml = manifest(corpus, "docx")
    subset = sorted(n for n in os.listdir(os.path.join(run, "subset")) if n.endswith(".pdf"))
    subset_pages = sum(pdf_pages[n] for n in subset)
    total_pages = sum(pdf_pages.values())
    scale = total_pages / subset_pages if subset_pages else None

    ours_pdf = median_seconds(run, "vellumark-pdf")
    ours_docx = median_seconds(run, "vellumark-docx")
    ours_subset = median_seconds(run, "vellumark-subset")
    pdfminer_subset = median_seconds(run, "pdf2txt")
    pdfminer = pdfminer_subset * scale if pdfminer_subset and scale else None

    def ratio(t, base):
        return t / base if t and base else None

    corpus_rows = []
    pdf_label = f"PDF: {len(pdf_pages)} files, {total_pages} pages"
    docx_label = f"DOCX: {len(docx_xml)} files, {sum(docx_xml.values()) / MB:.0f} MB of document XML"
    for label, tool, name, base in [
        (pdf_label, "vellumark-convert (one process)", "vellumark-pdf", "vellumark-pdf"),
        ("", "pdftotext, once per file", "pdftotext", "vellumark-pdf"),
        ("", "pdf2txt (pdfminer), once per file ¹", "pdf2txt", "vellumark-pdf"),
        (docx_label, "vellumark-convert (one process)", "vellumark-docx", "vellumark-docx"),
        ("", "docx2txt, once per file", "docx2txt", "vellumark-docx"),
        ("", "pandoc -t plain, once per file", "pandoc", "vellumark-docx"),
    ]:
        wall, cpu = median_seconds(run, name), cpu_seconds(run, name)
        if name == "pdf2txt":
            wall, cpu = pdfminer, cpu * scale if cpu and scale else None
        corpus_rows.append([label, tool, fmt_time(wall), fmt_ratio(ratio(wall, median_seconds(run, base))),
                            fmt_time(cpu), fmt_ratio(ratio(cpu, cpu_seconds(run, base))),
                            fmt_mb(peak_bytes(run, name)), str(run_count(run, name))])
    corpus_plain, corpus_md = table(
        ["corpus", "tool", "median wall time", "× vellumark-convert", "CPU time (mean)",
         "× vellumark-convert", "peak memory", "runs"], corpus_rows)

    big_text = os.path.getsize(os.path.join(corpus, "txt", "big.txt")) if os.path.exists(
        os.path.join(corpus, "txt", "big.txt")) else None
    long_text = os.path.getsize(os.path.join(corpus, "txt", "long.txt")) if os.path.exists(
        os.path.join(corpus, "txt", "long.txt")) else None
    extract = gbench(run, "gb-extract")
    big_xml = None
    for b in extract.values():
        if b["name"].startswith("convert_docx_to_txt"):
            big_xml = b["xml_MB"] * MB if "xml_MB" in b else None
    long_pages = None
    for b in extract.values():
        if b["name"].startswith("convert_pdf_to_txt"):
            long_pages = int(b.get("pages", 0)) or None
    big_peak = peak_bytes(run, "vellumark-big-docx")
    long_peak = peak_bytes(run, "vellumark-long-pdf")
    large_rows = [
        [f"big.docx ({big_xml / MB:.0f} MB of document XML)" if big_xml else "big.docx",
         "vellumark-convert", fmt_time(median_seconds(run, "vellumark-big-docx")), fmt_mb(big_peak),
         fmt_mb(big_text), fmt_ratio(ratio(big_peak, big_text))],
        ["", "unzip -p big.docx word/document.xml > /dev/null",
         fmt_time(median_seconds(run, "unzip-big-docx")), fmt_mb(peak_bytes(run, "unzip-big-docx")),
         "", ""],
        [f"long.pdf ({long_pages} pages)" if long_pages else "long.pdf", "vellumark-convert",
         fmt_time(median_seconds(run, "vellumark-long-pdf")), fmt_mb(long_peak), fmt_mb(long_text),
         fmt_ratio(ratio(long_peak, long_text))],
        ["", "pdftotext", fmt_time(median_seconds(run, "pdftotext-long-pdf")),
         fmt_mb(peak_bytes(run, "pdftotext-long-pdf")), "", ""],
    ]
    large_plain, large_md = table(["document", "tool", "median", "peak memory", "text", "peak ÷ text"],
                                  large_rows)

    benches = {**gbench(run, "gb-paths"), **gbench(run, "gb-list"), **extract}
    inproc_rows = [inprocess_row(b) for b in benches.values()]
    inproc_plain, inproc_md = table(["benchmark", "wall time", "CPU time", "figures"], inproc_rows)

    # Targets.
    targets = []

    def target(what, measured, ok):
        targets.append([what, measured, "-" if ok is None else ("yes" if ok else "**no**")])

    r = ratio(ours_pdf, median_seconds(run, "pdftotext"))
    r_cpu = ratio(cpu_seconds(run, "vellumark-pdf"), cpu_seconds(run, "pdftotext"))
    target("PDF corpus: vellumark-convert ÷ pdftotext loop ≤ 1.0",
           f"{fmt_ratio(r)} (CPU time: {fmt_ratio(r_cpu)})", None if r is None else r <= 1.0)
    r = ratio(pdfminer, ours_pdf)
    direct = ratio(pdfminer_subset, ours_subset)
    target("PDF corpus: ≥ 20× faster than pdf2txt",
           f"{fmt_ratio(r)}× (on the subset itself: {fmt_ratio(direct)}×)", None if r is None else r >= 20)
    docx_targets(run, extract, big_peak, big_text, target)
    target("long.pdf: peak memory < 300 MB", fmt_mb(long_peak), None if long_peak is None else long_peak < 300 * MB)
    b = benches.get("FileIO::naturalSorted/100000")
    target("100,000 paths: natural order < 0.3 s", fmt_time(seconds_of(b)[0]) if b else "-",
           None if not b else seconds_of(b)[0] < 0.3)
    b = benches.get("ListWidgetDragDrop::addFiles/into_empty")
    if b:
        call = b["addFiles_ms"] / 1000
        target("100,000 paths: addFiles into an empty list < 1 s",
               f"{fmt_time(call)} (until painted: {fmt_time(seconds_of(b)[0])})", call < 1)
    else:
        target("100,000 paths: addFiles into an empty list < 1 s", "not measured (no bench_list)", None)
    for name, which in [("text-check.json", "every PDF text"),
                        ("text-check-real.json", "every real PDF's text, --jobs 2,")]:
        check = load_json(os.path.join(run, "json", name))
        if check:
            same = check["files"] - len(check["differing"])
            target(f"{which} equals pdftotext's apart from ligatures",
                   f"{same} of {check['files']}" + (": differ " + ", ".join(check["differing"][:10])
                                                      if check["differing"] else ""),
                   not check["differing"])
    targets_plain, targets_md = table(["target", "measured", "met"], targets)

    now = datetime.datetime.now().astimezone()
    where = machine()
    notes = (
        f"¹ pdf2txt ran on every {settings.get('subset_step', '10')}th PDF ({len(subset)} files, "
        f"{subset_pages} pages) in {fmt_time(pdfminer_subset)}; its figure is scaled to the whole "
        f"corpus by page count (× {scale:.2f}). vellumark-convert took {fmt_time(ours_subset)} "
        "over the same subset." if scale else "")
    print(f"Vellumark benchmarks, {now:%Y-%m-%d %H:%M %Z}; {where}; "
          f"load average at start {args.load}; run took {args.seconds // 60} min")
    for title, plain in [("Against other tools (median wall time)", corpus_plain),
                         ("Large documents", large_plain),
                         ("In-process benchmarks (Google Benchmark)", inproc_plain),
                         ("Targets", targets_plain)]:
        print(f"\n{title}\n{plain}")
    if notes:
        print("\n" + notes)
    pipeline_md = ""
    if os.path.exists(os.path.join(run, "pipeline", "pipeline.md")):
        with open(os.path.join(run, "pipeline", "pipeline.md"), encoding="utf-8") as f:
            pipeline_md = f.read()
    cli_md = ""
    if os.path.exists(os.path.join(run, "cli", "cli.md")):
        with open(os.path.join(run, "cli", "cli.md"), encoding="utf-8") as f:
            cli_md = f.read() + "\n"

    if args.write:
        md = f"""# Benchmark results

Measured on {now:%Y-%m-%d} by `scripts/bench` (a run of {args.seconds // 60} minutes) on {where}. The load average was {args.load} when the run started: the machine was shared with other work, which stretches wall times more than CPU times, so both are given. The corpus comes from `bench/make-corpus --seed {settings.get('seed', '1')}` and can be written again anywhere.

hyperfine timed every command over the same files: {settings.get('runs')} runs of vellumark-convert (after one warm-up run over the whole set), pdftotext and docx2txt; {settings.get('slow_runs')} runs of pandoc, pdf2txt and of both tools on the 2,000-page PDF. Tools without a warm-up run were warmed up by one call on one file. Times are medians of wall time; CPU time is the mean user plus system time of the runs. Peak memory is the largest maximum resident set of any run (GNU time); for a once-per-file loop it is that of its largest single call. In the in-process table, rates are per CPU second and figures are medians where a benchmark repeats.

Versions: poppler-utils {package_version('poppler-utils')}, expat {package_version('libexpat1')}, unzip {package_version('unzip')}, libpoppler-cpp {package_version('libpoppler-cpp0v5')}, docx2txt {package_version('docx2txt')}, pandoc {package_version('pandoc')}, python3-pdfminer {package_version('python3-pdfminer')}, Qt {package_version('libqt5core5a')}, QuaZip {package_version('libquazip1-qt5-1')}.

## Against other tools

{corpus_md}

{notes}

## Large documents

{large_md}

{pipeline_md}
{cli_md}## In-process benchmarks

{inproc_md}

## Targets

{targets_md}
"""
        md += kept_sections(args.write)
        with open(args.write, "w", encoding="utf-8") as f:
            f.write(md)
        print(f"\nwritten to {args.write}")
    return 0


DOCX_SECTION = "## DOCX reader, measured alone"
# Sections that a run of their own writes (scripts/bench --docx, --ocr): kept when the
# whole file is written.
KEPT_SECTIONS = ("## OCR, measured alone", DOCX_SECTION)


def write_section(path, heading, section, before="## DOCX reader, measured alone"):
    """Puts section in place of the one under heading in the file at path, up to the next
    section; a new one goes before the section named by before, or at the end."""
    text = ""
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            text = f.read()
    at = text.find(heading)
    if at >= 0:
        end = text.find("\n## ", at + len(heading))
        text = text[:at] + section.rstrip("\n") + "\n" + (text[end:] if end >= 0 else "")
    else:
        place = text.find(before)
        text = (text[:place] + section.rstrip("\n") + "\n\n" + text[place:]) if place >= 0 else \
            text.rstrip("\n") + "\n\n" + section
    with open(path, "w", encoding="utf-8") as f:
        f.write(text.rstrip("\n") + "\n")


def kept_sections(path):
    """The sections that the runs of their own wrote, each up to the next section."""
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except FileNotFoundError:
        return ""
    kept = []
    for heading in KEPT_SECTIONS:
        at = text.find(heading)
        if at < 0:
            continue
        end = text.find("\n## ", at + len(heading))
        kept.append(text[at:] if end < 0 else text[at:end + 1])
    return "".join("\n" + section.rstrip("\n") + "\n" for section in kept)


if __name__ == "__main__":
    sys.exit(main())
