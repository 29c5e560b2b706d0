#!/usr/bin/env bash
# The conversion pipeline's figures, run by scripts/bench over its corpus: scaling with
# the number of helper processes, one long PDF over every core, what the helper
# processes cost on many small files against the in-process engine, and the parent's
# own peak memory while large documents pass through it. Writes pipeline.md and
# pipeline.json into the run folder.
#
#   bench/pipeline.sh BUILD CORPUS RUN RUNS
set -euo pipefail
build=$1 corpus=$2 run=$3 runs=$4
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
convert="$build/bin/vellumark-convert"
inprocess="$build/bench/inprocess-convert"
jobs=$(nproc)
out="$run/pipeline"
rm -rf "$out"
mkdir -p "$out/json" "$out/one" "$run/json"

# One-page files: the first 1,000 pages of the long PDF, each on its own.
qpdf --split-pages "$corpus/long.pdf" "$out/one/page-%d.pdf" --pages "$corpus/long.pdf" 1-1000 --

q() { printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"; }
# five_ways PREFIX FOLDER: the PDFs of FOLDER read by pdftotext, by the converter with one,
# two and the default number of jobs, and by mutool, in turn; the results are named
# PREFIX followed by the way. The load of a shared machine drifts over minutes: each group
# of commands that are compared with one another takes turns, run after run
# (bench/alternate.py), and every output is removed before each run.
five_ways() {
    local prefix=$1 folder=$2
    local pdfs
    pdfs="$(q "$folder")/*.pdf"
    local pdftotext_out="$out/${prefix}pdftotext" mutool_out="$out/${prefix}mutool"
    mkdir -p "$pdftotext_out"
    python3 "$here/alternate.py" --runs "$runs" --out "$out/json" \
        --prepare "rm -rf $(q "$folder/txt") $(q "$mutool_out") && mkdir -p $(q "$mutool_out")" \
        "${prefix}pdftotext=for f in $pdfs; do n=\${f##*/}; pdftotext \"\$f\" $(q "$pdftotext_out")/\${n%.pdf}.txt; done" \
        "${prefix}jobs-1=$(q "$convert") --jobs 1 $pdfs > /dev/null" \
        "${prefix}jobs-2=$(q "$convert") --jobs 2 $pdfs > /dev/null" \
        "${prefix}jobs-default=$(q "$convert") $pdfs > /dev/null" \
        "${prefix}mutool=for f in $pdfs; do n=\${f##*/}; mutool draw -q -F txt -o $(q "$mutool_out")/\${n%.pdf}.txt \"\$f\"; done"
}
echo "== pipeline: the PDF corpus, every way in turn"
five_ways "" "$corpus/pdf"
# Real documents: the PDFs of the LaTeX base documentation (texlive-latex-base-doc),
# typeset by TeX with embedded Type 1 fonts, copied so that their texts can be written
# beside them.
mkdir -p "$out/real"
i=0
while IFS= read -r f; do
    i=$((i + 1))
    cp "$f" "$out/real/$(printf '%03d' "$i")-${f##*/}"
done < <(dpkg -L texlive-latex-base-doc | grep '\.pdf$' | sort)
echo "== pipeline: real PDFs ($i), every way in turn"
five_ways real- "$out/real"
echo "$i" > "$out/real-count"
# Their texts with two helpers, checked against pdftotext's (a difference is reported
# with the other text checks).
"$convert" --quiet --jobs 2 "$out"/real/*.pdf > /dev/null
python3 "$here/check_pdf_text.py" "$out/real" "$out/real/txt" "$out/real-pdftotext" \
    "$run/json/text-check-real.json" || true
# The text check of scripts/bench reads the converter's texts, which the runs above took
# turns at removing.
"$convert" --quiet "$corpus"/pdf/*.pdf > /dev/null
echo "== pipeline: the long PDF with one job and with the default, in turn"
python3 "$here/alternate.py" --runs "$runs" --clean "$corpus/txt/long.txt" --out "$out/json" \
    "long-jobs-1=$(q "$convert") --jobs 1 $(q "$corpus/long.pdf") > /dev/null" \
    "long-default=$(q "$convert") $(q "$corpus/long.pdf") > /dev/null"
# The helpers' cost is a few per cent, less than the drift of a shared machine between two
# series of runs.
echo "== pipeline: one-page files, in process and in one helper, in turn"
python3 "$here/alternate.py" --runs $((runs + 2)) --clean "$out/one/txt" --out "$out/json" \
    "one-inprocess=$(q "$inprocess") $(q "$out/one")/*.pdf > /dev/null" \
    "one-jobs-1=$(q "$convert") --jobs 1 $(q "$out/one")/*.pdf > /dev/null"

echo "== pipeline: the parent's peak memory"
parent_long=$(python3 "$here/parent_peak.py" "$convert" "$corpus/long.pdf" | tail -1)
parent_big=$(python3 "$here/parent_peak.py" "$convert" "$corpus/big.docx" | tail -1)

python3 - "$out" "$run" "$jobs" "$parent_long" "$parent_big" "$(cat "$out/real-count")" <<'PY'
import json, os, statistics, sys
out, run, jobs, parent_long, parent_big, real_count = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])

def med(name, folder=None):
    path = os.path.join(folder or os.path.join(out, "json"), name + ".json")
    try:
        with open(path) as f:
            return statistics.median(json.load(f)["results"][0]["times"])
    except FileNotFoundError:
        return None

def cpu(name):
    try:
        with open(os.path.join(out, "json", name + ".json")) as fh:
            result = json.load(fh)["results"][0]
        return result["user"] + result["system"]
    except FileNotFoundError:
        return None

l1, ld = med("long-jobs-1"), med("long-default")
oi, o1 = med("one-inprocess"), med("one-jobs-1")
f = lambda s: "-" if s is None else (f"{s:.2f} s" if s >= 1 else f"{s * 1000:.0f} ms")
r = lambda a, b: None if not a or not b else a / b
fr = lambda x: "-" if x is None else f"{x:.2f}"
yes = lambda ok: "-" if ok is None else ("yes" if ok else "**no**")
atmost = lambda x, limit: yes(None if x is None else x <= limit)
atleast = lambda x, limit: yes(None if x is None else x >= limit)
rows, targets = [], []
# One group read five ways: its rows, and its two targets.
for label, short, prefix in [("PDF corpus", "PDF corpus", ""),
                             (f"real PDFs ({real_count}, LaTeX documentation)", "real PDFs", "real-")]:
    loop, one, two, default, mutool = (med(prefix + n) for n in ("pdftotext", "jobs-1", "jobs-2", "jobs-default", "mutool"))
    rows += [
        (label, "vellumark-convert --jobs 1", f(one), fr(r(one, loop))),
        ("", "vellumark-convert --jobs 2", f(two), fr(r(two, loop))),
        ("", f"vellumark-convert (default: {jobs} jobs)", f(default), fr(r(default, loop))),
        ("", "pdftotext, once per file", f(loop), "1.00"),
        ("", "mutool draw -F txt, once per file", f(mutool), fr(r(mutool, loop))),
    ]
    targets += [
        (f"{short}, default jobs ÷ pdftotext loop ≤ 0.35", fr(r(default, loop)), atmost(r(default, loop), 0.35)),
        (f"{short}, --jobs 1 ÷ --jobs 2 ≥ 1.8", fr(r(one, two)), atleast(r(one, two), 1.8)),
    ]
rows += [
    ("long.pdf", "vellumark-convert --jobs 1", f(l1), ""),
    ("", f"vellumark-convert (default: {jobs} jobs)", f(ld), ""),
    ("1,000 one-page PDFs", "the in-process engine, one file after another", f"{f(oi)} (CPU {f(cpu('one-inprocess'))})", ""),
    ("", "vellumark-convert --jobs 1 (one helper process)", f"{f(o1)} (CPU {f(cpu('one-jobs-1'))})", ""),
]
targets += [
    ("long.pdf, default jobs ÷ --jobs 1 ≤ 0.6", fr(r(ld, l1)), atmost(r(ld, l1), 0.6)),
    ("1,000 one-page files, helper ÷ in-process ≤ 1.10", fr(r(o1, oi)), atmost(r(o1, oi), 1.10)),
    ("parent's peak memory, long.pdf < 100 MB", f"{parent_long / 1e6:.0f} MB", yes(parent_long < 100e6)),
    ("parent's peak memory, big.docx < 100 MB", f"{parent_big / 1e6:.0f} MB", yes(parent_big < 100e6)),
]
md = ["## The pipeline", "",
      "Median wall times over the same files; the commands of each group (the PDF corpus and the real PDFs five ways each, the long PDF two ways, the one-page files two ways) took turns run after run, after a warm-up run of each, so that the drift of a shared machine falls on all of them alike. The ratios are against the pdftotext loop of this group, not of the table above. The parent's peak memory is its own high-water mark (VmHWM), without the helper processes that read the documents.", "",
      "| corpus | tool | median | ÷ pdftotext loop |", "|---|---|---|---|"]
md += [f"| {a} | {b} | {c} | {d} |" for a, b, c, d in rows]
md += ["", "| target | measured | met |", "|---|---|---|"]
md += [f"| {a} | {b} | {c} |" for a, b, c in targets]
with open(os.path.join(out, "pipeline.md"), "w") as fh:
    fh.write("\n".join(md) + "\n")
print("\n".join(md))
PY
