#!/usr/bin/env python3
"""The table of scripts/bench --docx: the DOCX reader against docx2txt and pandoc over the
corpus, big.docx against unzip inflating its document XML, and the in-process reader, all
from one run. Prints the table and, with --write, puts it in place of the DOCX section at
the end of bench/RESULTS.md (the rest of the file stays as the last full run wrote it)."""
import argparse
import datetime
import os
import sys

from report import (DOCX_SECTION, MB, cpu_seconds, docx_targets, fmt_mb, fmt_ratio, fmt_time,
                    gbench, inprocess_row, machine, manifest, median_seconds, package_version,
                    peak_bytes, run_count, table)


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

    def ratio(t, base):
        return t / base if t and base else None

    docx_xml = manifest(corpus, "docx")
    label = f"DOCX: {len(docx_xml)} files, {sum(docx_xml.values()) / MB:.0f} MB of document XML"
    rows = []
    for first, tool, name in [(label, "vellumark-convert (one process)", "vellumark-docx"),
                              ("", "docx2txt, once per file", "docx2txt"),
                              ("", "pandoc -t plain, once per file", "pandoc")]:
        wall, cpu = median_seconds(run, name), cpu_seconds(run, name)
        rows.append([first, tool, fmt_time(wall), fmt_ratio(ratio(wall, median_seconds(run, "vellumark-docx"))),
                     fmt_time(cpu), fmt_ratio(ratio(cpu, cpu_seconds(run, "vellumark-docx"))),
                     fmt_mb(peak_bytes(run, name)), str(run_count(run, name))])
    corpus_plain, corpus_md = table(["corpus", "tool", "median wall time", "× vellumark-convert",
                                     "CPU time (mean)", "× vellumark-convert", "peak memory", "runs"], rows)

    big_txt = os.path.join(corpus, "txt", "big.txt")
    big_text = os.path.getsize(big_txt) if os.path.exists(big_txt) else None
    big_peak = peak_bytes(run, "vellumark-big-docx")
    extract = gbench(run, "gb-extract")
    big_xml = next((b["xml_MB"] * MB for b in extract.values() if "xml_MB" in b), None)
    ours, unzip = median_seconds(run, "vellumark-big-docx"), median_seconds(run, "unzip-big-docx")
    large_rows = [
        [f"big.docx ({big_xml / MB:.0f} MB of document XML)" if big_xml else "big.docx",
         "vellumark-convert", fmt_time(ours), fmt_time(cpu_seconds(run, "vellumark-big-docx")),
         fmt_mb(big_peak), fmt_mb(big_text), fmt_ratio(ratio(big_peak, big_text))],
        ["", "unzip -p big.docx word/document.xml > /dev/null", fmt_time(unzip),
         fmt_time(cpu_seconds(run, "unzip-big-docx")), fmt_mb(peak_bytes(run, "unzip-big-docx")), "", ""],
    ]
    large_plain, large_md = table(["document", "tool", "median wall time", "CPU time (mean)",
                                   "peak memory", "text", "peak ÷ text"], large_rows)

    inproc_rows = [inprocess_row(b) for b in extract.values()]
    inproc_plain, inproc_md = table(["benchmark", "wall time", "CPU time", "figures"], inproc_rows)

    targets = []

    def target(what, measured, ok):
        targets.append([what, measured, "-" if ok is None else ("yes" if ok else "**no**")])

    docx_targets(run, extract, big_peak, big_text, target)
    targets_plain, targets_md = table(["target", "measured", "met"], targets)

    now = datetime.datetime.now().astimezone()
    where = machine()
    print(f"Vellumark DOCX benchmarks, {now:%Y-%m-%d %H:%M %Z}; {where}; "
          f"load average at start {args.load}; run took {args.seconds // 60} min")
    for title, plain in [("Against other tools", corpus_plain), ("big.docx", large_plain),
                         ("In process", inproc_plain), ("Targets", targets_plain)]:
        print(f"\n{title}\n{plain}")

    if args.write:
        section = f"""{DOCX_SECTION}

Measured on {now:%Y-%m-%d} by `scripts/bench --docx` (a run of {args.seconds // 60} minutes) on {where}; the load average was {args.load} when the run started. Every figure of this section comes from that one run: hyperfine, {settings.get('runs')} runs of vellumark-convert, docx2txt and unzip (vellumark-convert and unzip after a warm-up run), {settings.get('slow_runs')} of pandoc; medians of wall time, CPU time as the mean user plus system time. The in-process reader ran 3 times (medians); its CPU time is the whole process's, the thread that inflates large parts included. Versions: expat {package_version('libexpat1')}, unzip {package_version('unzip')}, docx2txt {package_version('docx2txt')}, pandoc {package_version('pandoc')}, QuaZip {package_version('libquazip1-qt5-1')}.

### Against other tools

{corpus_md}

### big.docx against inflating its document XML

{large_md}

### In process

{inproc_md}

### Targets

{targets_md}
"""
        try:
            with open(args.write, encoding="utf-8") as f:
                text = f.read()
        except FileNotFoundError:
            text = "# Benchmark results\n"
        at = text.find(DOCX_SECTION)
        text = (text[:at] if at >= 0 else text.rstrip("\n") + "\n\n") + section
        with open(args.write, "w", encoding="utf-8") as f:
            f.write(text)
        print(f"\nwritten to {args.write}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
