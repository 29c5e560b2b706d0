#!/usr/bin/env python3
"""vellumark-convert's own cost on large batches, run by scripts/bench (or alone): what the
program spends gathering, de-duplicating and scheduling 100,000 inputs before the first
document is converted, and a --skip-up-to-date pass over an up-to-date tree of 10,000
texts. Writes cli.md and cli.json into RUN/cli and prints the table.

    bench/cli_batch.py --convert BUILD/bin/vellumark-convert --run RUN [--runs 3]
                       [--load "1.0 1.0 1.0"] [--write bench/RESULTS.md]

With --write, the section replaces its earlier self in that file (or goes before the
DOCX section, or at the end); scripts/bench --cli runs it that way.

The inputs are tiny real DOCX files. Outputs that are to be up to date are made by
writing the paths the program's own --dry-run names, one second after the inputs, and
the record of each in its folder's manifest (src/core/pipeline/outputmanifest.h), as a
run that converted them would: converting 100,000 documents first would take minutes
without changing what is measured.
"""
import argparse
import hashlib
import json
import os
import signal
import statistics
import subprocess
import sys
import time
import zipfile

from report import write_section
import zlib

from parent_peak import hwm

TREE_FILES = 100_000
TREE_FOLDERS = 100
DUPLICATES = 10_000
SKIP_FILES = 10_000


def tiny_docx(path):
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("[Content_Types].xml",
                   '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/'
                   'package/2006/content-types"><Default Extension="xml" '
                   'ContentType="application/xml"/></Types>')
        z.writestr("word/document.xml",
                   '<?xml version="1.0"?><w:document xmlns:w="http://schemas.openxmlformats.'
                   'org/wordprocessingml/2006/main"><w:body><w:p><w:r><w:t>tiny</w:t></w:r>'
                   "</w:p></w:body></w:document>")


def write_tree(root, files, folders):
    """files tiny DOCX files below root in `folders` folders, copies of one. Returns the
    paths in the order a folder scan gives."""
    if os.path.isdir(root) and os.path.exists(os.path.join(root, ".complete")):
        with open(os.path.join(root, ".complete"), encoding="utf-8") as f:
            return f.read().split("\n")
    os.makedirs(root, exist_ok=True)
    model = root + ".model.docx"
    tiny_docx(model)
    with open(model, "rb") as f:
        data = f.read()
    paths = []
    per = files // folders
    for d in range(folders):
        folder = os.path.join(root, f"f{d:03d}")
        os.makedirs(folder, exist_ok=True)
        for i in range(per):
            path = os.path.join(folder, f"d{d * per + i:06d}.docx")
            with open(path, "wb") as f:
                f.write(data)
            paths.append(path)
    with open(os.path.join(root, ".complete"), "w", encoding="utf-8") as f:
        f.write("\n".join(paths))
    return paths



def run(cmd, stop_at_first_row=False):
    """Runs cmd; returns (wall seconds, CPU seconds, peak resident set of that process
    alone, rows). With stop_at_first_row, the wall time is taken when the first row
    arrives, and the program is then sent SIGINT (it finishes the documents in hand and
    ends). CPU time is user plus system time of the program and its helpers, to the end."""
    started = time.monotonic()
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    peak = 0
    rows = 0
    seconds = None
    if stop_at_first_row:
        proc.stdout.readline()
        seconds = time.monotonic() - started
        peak = hwm(proc.pid)
        proc.send_signal(signal.SIGINT)
        rows = 1 + sum(1 for _ in proc.stdout)
    else:
        # Reads the rows on a pipe as a script would, sampling the high-water mark meanwhile.
        os.set_blocking(proc.stdout.fileno(), False)
        while True:
            chunk = proc.stdout.read()
            if chunk:
                rows += chunk.count(b"\n")
            peak = max(peak, hwm(proc.pid))
            if os.path.exists(f"/proc/{proc.pid}/status") and not zombie(proc.pid):
                time.sleep(0.002)
                continue
            break
    _, status, usage = os.wait4(proc.pid, 0)
    if seconds is None:
        seconds = time.monotonic() - started
        rest = proc.stdout.read()
        rows += rest.count(b"\n") if rest else 0
    code = os.waitstatus_to_exitcode(status)
    proc.returncode = code
    if code not in (0, 1, 130):
        sys.exit(f"cli_batch.py: {' '.join(cmd)} ended with {code}")
    return seconds, usage.ru_utime + usage.ru_stime, peak, rows


def zombie(pid):
    try:
        with open(f"/proc/{pid}/stat", encoding="utf-8") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except (FileNotFoundError, ProcessLookupError):
        return True


def measure(name, cmd, runs, **kw):
    results = [run(cmd, **kw) for _ in range(runs)]
    entry = {"name": name, "command": cmd, "times": [r[0] for r in results],
             "median": statistics.median(r[0] for r in results),
             "cpu": statistics.median(r[1] for r in results),
             "peak": max(r[2] for r in results), "rows": results[-1][3]}
    print(f"== cli: {name}: median {entry['median']:.3f} s (CPU {entry['cpu']:.3f} s), "
          f"peak {entry['peak'] / 1e6:.0f} MB, {entry['rows']} rows", flush=True)
    return entry


def manifest_field(data):
    return (data.replace(b"\\", b"\\\\").replace(b"\t", b"\\t").replace(b"\n", b"\\n")
            .replace(b"\r", b"\\r"))


def manifest_time(ns):
    return b"%d.%09d" % (ns // 1_000_000_000, ns % 1_000_000_000)


def manifest_line(output, document, hashes):
    """The manifest line a run writes for output, made from document."""
    text = os.stat(output)
    source = os.stat(document)
    if source.st_size not in hashes:
        with open(document, "rb") as f:
            hashes[source.st_size] = hashlib.sha256(f.read()).hexdigest().encode()
    line = b"\t".join([b"v1", manifest_field(os.fsencode(os.path.basename(output))),
                       b"%d" % text.st_size, manifest_time(text.st_mtime_ns),
                       manifest_field(os.fsencode(os.path.abspath(document))),
                       b"%d" % source.st_size, manifest_time(source.st_mtime_ns),
                       hashes[source.st_size]])
    return line + b"\t" + format(zlib.crc32(line), "x").encode() + b"\n"


def make_up_to_date(convert, args):
    """Writes the outputs that --dry-run names for args, newer than every input, and their
    records in the manifests. (The inputs are copies of one file: one hash serves all.)"""
    listing = subprocess.run([convert, "--dry-run", "--format", "jsonl"] + args,
                             stdout=subprocess.PIPE, check=True).stdout
    later = time.time() + 1
    manifests = {}
    hashes = {}
    for line in listing.splitlines():
        row = json.loads(line)
        output = row["output"]
        os.makedirs(os.path.dirname(output), exist_ok=True)
        with open(output, "w", encoding="utf-8") as f:
            f.write("tiny\n")
        os.utime(output, (later, later))
        manifests.setdefault(os.path.dirname(output), []).append(
            manifest_line(output, row["input"], hashes))
    for folder, lines in manifests.items():
        with open(os.path.join(folder, ".vellumark-manifest"), "wb") as f:
            # As a compacted manifest starts: with the size of its lines.
            f.write(b"#compacted\t%d\n" % sum(len(line) for line in lines))
            f.writelines(lines)


def fmt_s(s):
    return f"{s * 1000:.0f} ms" if s < 1 else f"{s:.2f} s"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--convert", required=True)
    ap.add_argument("--run", required=True)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--load", default="?")
    ap.add_argument("--write")
    args = ap.parse_args()
    convert = os.path.abspath(args.convert)
    out = os.path.join(os.path.abspath(args.run), "cli")
    os.makedirs(out, exist_ok=True)

    print(f"== cli: writing {TREE_FILES} tiny DOCX files", flush=True)
    tree = os.path.join(out, "tree")
    paths = write_tree(tree, TREE_FILES, TREE_FOLDERS)
    # The list names every file once and the first 10,000 a second time, by another
    # spelling of the same path, so that de-duplication has work to do.
    listing = os.path.join(out, "list.txt")
    with open(listing, "w", encoding="utf-8") as f:
        f.write("\n".join(paths) + "\n")
        f.write("\n".join(p.replace("/tree/", "/tree/./") for p in paths[:DUPLICATES]) + "\n")
    texts = os.path.join(out, "texts")
    subprocess.run(["rm", "-rf", texts], check=True)
    from_list = ["--files-from", listing, "--output-dir", texts]

    entries = []
    entries.append(measure("list-dry-run", [convert, "--dry-run"] + from_list, args.runs))
    # A real run, timed to its first row: one helper starts and converts one tiny file.
    first = measure("list-first-row", [convert, "--jobs", "1"] + from_list, args.runs,
                    stop_at_first_row=True)
    entries.append(first)
    one = measure("one-file", [convert, "--output-dir", texts, paths[0]], args.runs)
    entries.append(one)
    make_up_to_date(convert, from_list)
    entries.append(measure("list-all-up-to-date", [convert, "--skip-up-to-date"] + from_list,
                           args.runs))

    skip_tree = os.path.join(out, "skip-tree")
    write_tree(skip_tree, SKIP_FILES, 10)
    skip_args = ["--output-dir", os.path.join(out, "skip-texts"), skip_tree]
    make_up_to_date(convert, skip_args)
    skip = measure("tree-all-up-to-date", [convert, "--skip-up-to-date"] + skip_args, args.runs)
    entries.append(skip)
    with open(os.path.join(out, "cli.json"), "w", encoding="utf-8") as f:
        json.dump(entries, f, indent=1)

    by = {e["name"]: e for e in entries}
    lines = len(paths) + DUPLICATES
    before_first = by["list-first-row"]["median"] - by["one-file"]["median"]
    rows = [
        ("`--dry-run --files-from`: read, stat, de-duplicate, plan outputs, print",
         by["list-dry-run"]),
        ("`--files-from`, `--jobs 1`: until the first row (one helper started, one file "
         "converted)", by["list-first-row"]),
        ("one file alone (program and helper start, one conversion)", by["one-file"]),
        ("`--skip-up-to-date --files-from`, all up to date: the whole run, every row printed",
         by["list-all-up-to-date"]),
        (f"`--skip-up-to-date` over a folder of {SKIP_FILES:,} documents, all up to date",
         by["tree-all-up-to-date"]),
    ]
    table = ["| what | median wall time | CPU time (median) | parent's peak memory | rows |",
             "|---|---|---|---|---|"]
    for label, e in rows:
        table.append(f"| {label} | {fmt_s(e['median'])} | {fmt_s(e['cpu'])} | "
                     f"{e['peak'] / 1e6:.0f} MB | {e['rows']:,} |")
    first_peak = by["list-first-row"]["peak"]
    targets = [
        "| target | measured | met |", "|---|---|---|",
        f"| {TREE_FILES:,} inputs via --files-from: gathered and scheduled before the first "
        f"conversion < 2 s | {fmt_s(before_first)} (first row {fmt_s(first['median'])} less "
        f"one file's run {fmt_s(one['median'])}) | {'yes' if before_first < 2 else 'no'} |",
        f"| the same: parent's memory < 200 MB | {first_peak / 1e6:.0f} MB at the first row "
        f"| {'yes' if first_peak < 200e6 else 'no'} |",
        f"| --skip-up-to-date over {SKIP_FILES:,} up-to-date outputs < 1 s | "
        f"{fmt_s(skip['median'])} | {'yes' if skip['median'] < 1 else 'no'} |",
    ]
    how = "`scripts/bench --cli`" if args.write else "`scripts/bench`"
    md = f"""{SECTION}

Measured on {time.strftime('%Y-%m-%d')} by {how} on {os.cpu_count()} cores; the load average was {args.load} when the run started (a shared machine stretches wall times; CPU times are given too). {TREE_FILES:,} tiny DOCX files in {TREE_FOLDERS} folders, listed for `--files-from` with the first {DUPLICATES:,} named twice ({lines:,} lines), outputs to `--output-dir`; medians of {args.runs} runs. CPU time is user plus system time of the program and its helpers, to the end of the run (for the run stopped at its first row: until it ended after the interruption). Peak memory is the parent's own high-water mark (VmHWM), read while it runs (at the first row, for the run stopped there). Up-to-date outputs were made by touching the paths `--dry-run` names (see bench/cli_batch.py).

{chr(10).join(table)}

{chr(10).join(targets)}
"""
    with open(os.path.join(out, "cli.md"), "w", encoding="utf-8") as f:
        f.write(md)
    print()
    print(md)
    if args.write:
        write_section(args.write, SECTION, md)
        print(f"written to {args.write}")
    return 0


SECTION = "## Command-line batches"



if __name__ == "__main__":
    sys.exit(main())
