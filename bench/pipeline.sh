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
mkdir -p "$out/json" "$out/mutool" "$out/one"

# One-page files: the first 1,000 pages of the long PDF, each on its own.
qpdf --split-pages "$corpus/long.pdf" "$out/one/page-%d.pdf" --pages "$corpus/long.pdf" 1-1000 --

q() { printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"; }
pdfs="$(q "$corpus")/pdf/*.pdf"
mkdir -p "$out/pdftotext"
# The load of a shared machine drifts over minutes: each group of commands that are
# compared with one another takes turns, run after run (bench/alternate.py), and every
# output is removed before each run.
echo "== pipeline: the PDF corpus, every way in turn"
python3 "$here/alternate.py" --runs "$runs" --out "$out/json" \
    --prepare "rm -rf $(q "$corpus/pdf/txt") $(q "$out/mutool") && mkdir -p $(q "$out/mutool")" \
    "pdftotext=for f in $pdfs; do n=\${f##*/}; pdftotext \"\$f\" $(q "$out/pdftotext")/\${n%.pdf}.txt; done" \
    "jobs-1=$(q "$convert") --jobs 1 $pdfs > /dev/null" \
    "jobs-2=$(q "$convert") --jobs 2 $pdfs > /dev/null" \
    "jobs-default=$(q "$convert") $pdfs > /dev/null" \
    "mutool=for f in $pdfs; do n=\${f##*/}; mutool draw -q -F txt -o $(q "$out/mutool")/\${n%.pdf}.txt \"\$f\"; done"
# Real documents: the PDFs of the LaTeX base documentation (texlive-latex-base-doc),
# typeset by TeX with embedded Type 1 fonts, copied so that their texts can be written
# beside them.
mkdir -p "$out/real"
i=0
while IFS= read -r f; do
    i=$((i + 1))
    cp "$f" "$out/real/$(printf '%03d' "$i")-${f##*/}"
done < <(dpkg -L texlive-latex-base-doc | grep '\.pdf$' | sort)
real="$(q "$out/real")/*.pdf"
mkdir -p "$out/pdftotext-real" "$out/mutool-real"
echo "== pipeline: real PDFs ($i), every way in turn"
python3 "$here/alternate.py" --runs "$runs" --out "$out/json" \
    --prepare "rm -rf $(q "$out/real/txt")" \
    "real-pdftotext=for f in $real; do n=\${f##*/}; pdftotext \"\$f\" $(q "$out/pdftotext-real")/\${n%.pdf}.txt; done" \
    "real-jobs-1=$(q "$convert") --jobs 1 $real > /dev/null" \
    "real-jobs-2=$(q "$convert") --jobs 2 $real > /dev/null" \
    "real-jobs-default=$(q "$convert") $real > /dev/null" \
    "real-mutool=for f in $real; do n=\${f##*/}; mutool draw -q -F txt -o $(q "$out/mutool-real")/\${n%.pdf}.txt \"\$f\"; done"
echo "$i" > "$out/real-count"
# Their texts with two helpers, checked against pdftotext's (a difference is reported
# with the other text checks).
"$convert" --quiet --jobs 2 "$out"/real/*.pdf > /dev/null
python3 "$here/check_pdf_text.py" "$out/real" "$out/real/txt" "$out/pdftotext-real" \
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

pdftotext = med("pdftotext")
j1, j2, jd, mutool = med("jobs-1"), med("jobs-2"), med("jobs-default"), med("mutool")
rp, r1, r2, rd, rm = (med("real-" + n) for n in ("pdftotext", "jobs-1", "jobs-2", "jobs-default", "mutool"))
l1, ld = med("long-jobs-1"), med("long-default")
oi, o1 = med("one-inprocess"), med("one-jobs-1")
f = lambda s: "-" if s is None else (f"{s:.2f} s" if s >= 1 else f"{s * 1000:.0f} ms")
r = lambda a, b: None if not a or not b else a / b
fr = lambda x: "-" if x is None else f"{x:.2f}"
yes = lambda ok: "-" if ok is None else ("yes" if ok else "**no**")
rows = [
    ("PDF corpus", f"vellumark-convert --jobs 1", f(j1), fr(r(j1, pdftotext))),
    ("", f"vellumark-convert --jobs 2", f(j2), fr(r(j2, pdftotext))),
    ("", f"vellumark-convert (default: {jobs} jobs)", f(jd), fr(r(jd, pdftotext))),
    ("", "pdftotext, once per file", f(pdftotext), "1.00"),
    ("", "mutool draw -F txt, once per file", f(mutool), fr(r(mutool, pdftotext))),
    (f"real PDFs ({real_count}, LaTeX documentation)", f"vellumark-convert --jobs 1", f(r1), fr(r(r1, rp))),
    ("", f"vellumark-convert --jobs 2", f(r2), fr(r(r2, rp))),
    ("", f"vellumark-convert (default: {jobs} jobs)", f(rd), fr(r(rd, rp))),
    ("", "pdftotext, once per file", f(rp), "1.00"),
    ("", "mutool draw -F txt, once per file", f(rm), fr(r(rm, rp))),
    ("long.pdf", "vellumark-convert --jobs 1", f(l1), ""),
    ("", f"vellumark-convert (default: {jobs} jobs)", f(ld), ""),
    ("1,000 one-page PDFs", "the in-process engine, one file after another", f"{f(oi)} (CPU {f(cpu('one-inprocess'))})", ""),
    ("", "vellumark-convert --jobs 1 (one helper process)", f"{f(o1)} (CPU {f(cpu('one-jobs-1'))})", ""),
]
targets = [
    ("PDF corpus, default jobs ÷ pdftotext loop ≤ 0.35", fr(r(jd, pdftotext)), yes(None if r(jd, pdftotext) is None else r(jd, pdftotext) <= 0.35)),
    ("PDF corpus, --jobs 1 ÷ --jobs 2 ≥ 1.8", fr(r(j1, j2)), yes(None if r(j1, j2) is None else r(j1, j2) >= 1.8)),
    ("real PDFs, default jobs ÷ pdftotext loop ≤ 0.35", fr(r(rd, rp)), yes(None if r(rd, rp) is None else r(rd, rp) <= 0.35)),
    ("real PDFs, --jobs 1 ÷ --jobs 2 ≥ 1.8", fr(r(r1, r2)), yes(None if r(r1, r2) is None else r(r1, r2) >= 1.8)),
    ("long.pdf, default jobs ÷ --jobs 1 ≤ 0.6", fr(r(ld, l1)), yes(None if r(ld, l1) is None else r(ld, l1) <= 0.6)),
    ("1,000 one-page files, helper ÷ in-process ≤ 1.10", fr(r(o1, oi)), yes(None if r(o1, oi) is None else r(o1, oi) <= 1.10)),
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
