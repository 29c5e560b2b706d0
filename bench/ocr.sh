#!/usr/bin/env bash
# The OCR figures, side by side in one run (called by scripts/bench --ocr):
#   accuracy  word F1 of vellumark-convert and of the tesseract program (on pages that
#             pdftoppm -r 300 rendered) against the source text, on a clean 300-dpi scan
#             of an 11-page text and on a degraded 200-dpi two-column scan;
#   speed     vellumark-convert with the default jobs against pdftoppm -r 300 then
#             tesseract on each page, one after another, over both scans (hyperfine);
#   memory    the peak resident memory of one helper recognising one 300-dpi A4 page.
# The scans are written by bench/make-scans from /usr/share/common-licenses/GPL-3.
#
#   bench/ocr.sh BUILD_DIR RUN_DIR RUNS RESULTS_MD   (RESULTS_MD "-": print only)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build=$1 run=$2 runs=$3 results=$4
convert="$build/bin/vellumark-convert"
started=$(date +%s)
load_at_start="$(cut -d' ' -f1-3 /proc/loadavg)"

rm -rf "$run"
mkdir -p "$run/scans" "$run/truth" "$run/tesseract" "$run/json" "$run/mem"
QT_QPA_PLATFORM=offscreen "$build/bench/make-scans" /usr/share/common-licenses/GPL-3 "$run/scans"
mv "$run/scans/clean.txt" "$run/scans/degraded.txt" "$run/truth/"
pdfseparate -f 1 -l 1 "$run/scans/clean.pdf" "$run/page.pdf"

# Single quotes around a value for sh, whatever it holds.
q() { printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"; }

# The loop a user would script: every page rendered at 300 dpi, then read by tesseract,
# one page after another; the pages' texts joined per document.
cat > "$run/tesseract-loop.sh" <<EOF
set -e
for pdf in $(q "$run/scans")/clean.pdf $(q "$run/scans")/degraded.pdf; do
    name=\${pdf##*/}; name=\${name%.pdf}
    pages=$(q "$run/tesseract")/\$name
    rm -rf "\$pages"; mkdir -p "\$pages"
    pdftoppm -r 300 -gray "\$pdf" "\$pages/p"
    for page in "\$pages"/p-*.pgm; do tesseract "\$page" - 2>/dev/null; done > "\$pages.txt"
done
EOF
cat > "$run/vellumark.sh" <<EOF
exec $(q "$convert") --quiet --ocr auto $(q "$run/scans")/clean.pdf $(q "$run/scans")/degraded.pdf > /dev/null
EOF

echo "== OCR: speed, side by side"
hyperfine --style basic --warmup 0 --runs "$runs" --export-json "$run/json/ocr.json" \
    -n vellumark-convert "/usr/bin/time -f %M -a -o $(q "$run/mem/vellumark-convert") sh $(q "$run/vellumark.sh")" \
    -n tesseract-loop "/usr/bin/time -f %M -a -o $(q "$run/mem/tesseract-loop") sh $(q "$run/tesseract-loop.sh")"

echo "== OCR: peak memory of one helper on one 300-dpi A4 page"
# One job: the parent and its one helper; GNU time reports the larger of the two, and the
# parent alone stays near 20 MB.
/usr/bin/time -v "$convert" --quiet --jobs 1 --ocr always "$run/page.pdf" > /dev/null \
    2> "$run/mem/one-page.txt"
grep -E "Maximum resident|Elapsed" "$run/mem/one-page.txt"

echo "== OCR: one scan in five languages"
languages=(eng deu fra rus kor)
models=$(IFS=+; echo "${languages[*]}")
mkdir -p "$run/languages/out" "$run/languages/tesseract"
parts=()
: > "$run/languages/sections"
for l in "${languages[@]}"; do
    mkdir -p "$run/languages/$l"
    QT_QPA_PLATFORM=offscreen "$build/bench/make-scans" "$here/bench/ocr-texts/$l.txt" \
        "$run/languages/$l"
    cp "$run/languages/$l/clean.txt" "$run/truth/$l.txt"
    parts+=("$run/languages/$l/clean.pdf")
    echo "$l $(pdfinfo "$run/languages/$l/clean.pdf" | awk '/^Pages:/ {print $2}')" \
        >> "$run/languages/sections"
done
pdfunite "${parts[@]}" "$run/languages/multilingual.pdf"
OMP_THREAD_LIMIT=1 /usr/bin/time -f "%e %U %S" -o "$run/languages/time-vellumark" \
    "$convert" --quiet --ocr auto --ocr-languages "$models" --output-dir "$run/languages/out" \
    "$run/languages/multilingual.pdf" > /dev/null
# One page after another, each text followed by a form feed as vellumark-convert ends
# its pages.
cat > "$run/languages/tesseract.sh" <<EOF
set -e
pdftoppm -r 300 -gray $(q "$run/languages/multilingual.pdf") $(q "$run/languages/tesseract")/p
for page in $(q "$run/languages/tesseract")/p-*.pgm; do
    OMP_THREAD_LIMIT=1 tesseract "\$page" - -l $models 2>/dev/null
    printf '\f'
done > $(q "$run/languages/tesseract.txt")
EOF
/usr/bin/time -f "%e %U %S" -o "$run/languages/time-tesseract" sh "$run/languages/tesseract.sh"

python3 "$here/bench/report_ocr.py" --run "$run" --load "$load_at_start" \
    --seconds $(( $(date +%s) - started )) --runs "$runs" --write "$results"
