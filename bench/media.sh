#!/usr/bin/env bash
# Image and legacy Office figures, side by side in one run (hyperfine; wall and processor
# time include every child process):
#   images  bench/media-convert (the image reader in one process) against the tesseract
#           program run on each page, both with one thread (OMP_THREAD_LIMIT=1), on the
#           300-dpi grey PNG pages of bench/make-scans' clean scan; then how many words
#           the two texts share (the same engine: they should agree)
#   legacy  media-convert with one LibreOffice kept running, media-convert starting one
#           LibreOffice per file, and LibreOffice's own single call over all the files
#           (soffice --convert-to txt), on copies of a Word file of the same source text
#
#   bench/media.sh BUILD_DIR RUN_DIR [RUNS] [LEGACY_FILES]
# BUILD_DIR holds a build with the benchmarks (targets media-convert and make-scans).
set -euo pipefail
build=$1 run=$2 runs=${3:-2} files=${4:-10}
convert="$build/bench/media-convert"
source_text=/usr/share/common-licenses/GPL-3
export OMP_THREAD_LIMIT=1

rm -rf "$run"
mkdir -p "$run"/{scans,pages,out-vellumark,out-tesseract,legacy,out-kept,out-per-file,out-soffice,profile}
echo "load at start: $(cut -d' ' -f1-3 /proc/loadavg)" | tee "$run/summary.txt"

# --- images -----------------------------------------------------------------------------
QT_QPA_PLATFORM=offscreen "$build/bench/make-scans" "$source_text" "$run/scans"
pdftoppm -r 300 -gray -png "$run/scans/clean.pdf" "$run/pages/p"
npages=$(ls "$run/pages" | wc -l)
hyperfine --runs "$runs" --export-json "$run/images.json" \
    -n "vellumark, $npages pages" \
    "'$convert' '$run/out-vellumark' '$run'/pages/*.png" \
    -n "tesseract program, $npages pages" \
    "for p in '$run'/pages/*.png; do n=\${p##*/}; tesseract \"\$p\" '$run/out-tesseract'/\${n%.png} 2>/dev/null; done"

# --- legacy Office ----------------------------------------------------------------------
cp "$source_text" "$run/legacy/source.txt"
soffice "-env:UserInstallation=file://$run/profile" --headless --convert-to doc \
    --outdir "$run/legacy" "$run/legacy/source.txt" >/dev/null 2>&1
rm "$run/legacy/source.txt"
for i in $(seq -w 1 "$files"); do cp "$run/legacy/source.doc" "$run/legacy/copy-$i.doc"; done
rm "$run/legacy/source.doc"
hyperfine --runs "$runs" --export-json "$run/legacy.json" \
    -n "vellumark, one LibreOffice kept, $files files" \
    "'$convert' '$run/out-kept' '$run'/legacy/*.doc" \
    -n "vellumark, a LibreOffice per file, $files files" \
    "'$convert' --per-file '$run/out-per-file' '$run'/legacy/*.doc" \
    -n "soffice, one call over $files files" \
    "soffice -env:UserInstallation=file://$run/profile --headless --norestore --convert-to 'txt:Text (encoded):UTF8' --outdir '$run/out-soffice' '$run'/legacy/*.doc >/dev/null 2>&1"

python3 - "$run" "$npages" "$files" <<'PY' | tee -a "$run/summary.txt"
import json, re, sys, pathlib
run, npages, files = pathlib.Path(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
def table(name, per, unit):
    for r in json.load(open(run / name))["results"]:
        wall, cpu = r["median"], r["user"] + r["system"]
        print(f"{r['command']:<48} {wall:8.2f} s wall {cpu:8.2f} s cpu  "
              f"{wall / per:6.2f} s wall/{unit} {cpu / per:6.2f} s cpu/{unit}")
table("images.json", npages, "page")
table("legacy.json", files, "file")
words = lambda folder: re.findall(r"\w+", " ".join(
    p.read_text(errors="replace") for p in sorted((run / folder).glob("*.txt"))).lower())
ours, theirs = words("out-vellumark"), words("out-tesseract")
from collections import Counter
common = sum((Counter(ours) & Counter(theirs)).values())
print(f"words: vellumark {len(ours)}, tesseract program {len(theirs)}, shared {common}")
PY
