#!/usr/bin/env python3
"""The section of bench/RESULTS.md on what Markdown and JSON cost beside plain text, from
one run of bench/forms.sh. Prints the section and, with --write FILE, puts it in place of
the same section of FILE."""
import argparse
import datetime
import json
import os

from report import fmt_time, machine, write_section

SECTION = "## Markdown and JSON beside plain text"
LIMIT = 1.15


def load(run, name):
    with open(os.path.join(run, "json", name + ".json"), encoding="utf-8") as f:
        return json.load(f)["results"][0]


def size(folder):
    total = 0
    for root, _, files in os.walk(folder):
        total += sum(os.path.getsize(os.path.join(root, f)) for f in files)
    return total


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--run", required=True)
    parser.add_argument("--runs", type=int, required=True)
    parser.add_argument("--seconds", type=int, default=0)
    parser.add_argument("--write", default="-")
    args = parser.parse_args()

    with open(os.path.join(args.run, "load"), encoding="utf-8") as f:
        load_start = f.read().strip()
    with open(os.path.join(args.run, "load-end"), encoding="utf-8") as f:
        load_end = f.read().strip()
    rows, targets = [], []
    for kind, label in (("pdf", "PDF"), ("docx", "DOCX")):
        files = sum(1 for f in os.listdir(os.path.join(args.corpus, kind)) if f.endswith("." + kind))
        runs = args.runs * (5 if kind == "docx" else 1)
        text = load(args.run, f"{kind}-text")
        text_cpu = text["user"] + text["system"]
        for form in ("text", "markdown", "json"):
            r = load(args.run, f"{kind}-{form}")
            cpu = r["user"] + r["system"]
            wall_ratio = r["median"] / text["median"]
            cpu_ratio = cpu / text_cpu
            out = size(os.path.join(args.run, "out", f"{kind}-{form}"))
            rows.append(f"| {label} ({files} files) | {form} | {fmt_time(r['median'])} | {wall_ratio:.2f} | "
                        f"{fmt_time(cpu)} | {cpu_ratio:.2f} | {out / 1e6:.1f} MB | {runs} |")
            if form != "text":
                targets.append((f"{label}: {form} ≤ {LIMIT}× the time of text", f"{wall_ratio:.2f}× wall, "
                                f"{cpu_ratio:.2f}× CPU", max(wall_ratio, cpu_ratio) <= LIMIT))

    now = datetime.date.today()
    section = f"""{SECTION}

Measured on {now:%Y-%m-%d} by `scripts/bench --forms` (`bench/forms.sh`, a run of {max(1, args.seconds // 60)} minutes) on {machine()}; the load average was {load_start} when the timing began and {load_end} when it ended. The bench corpus's PDFs and DOCX files (`bench/make-corpus`, seed 1) converted by `vellumark-convert --to FORM --output-dir DIR FOLDER` with the default jobs, the three forms in turn (`bench/alternate.py`, one warm-up run of each, then {args.runs} runs each of the PDFs and {args.runs * 5} of the DOCX files, which take about a second). Times: medians of wall time; CPU time is the mean user plus system time of the program and its helpers. Output: the size of the files written.

| documents | form | median wall time | ÷ text | CPU time (mean) | ÷ text | output | runs |
|---|---|---|---|---|---|---|---|
""" + "\n".join(rows) + """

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
