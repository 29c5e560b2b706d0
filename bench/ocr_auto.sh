#!/usr/bin/env bash
# What the default OCR mode costs on born-digital documents, and what it changes: every
# PDF of Debian's texlive-pictures-doc (TeX-made manuals full of drawings, a few with
# screenshots) converted with `--ocr auto` (the default) and with `--ocr off`, in turn,
# with the default jobs, each into its own --output-dir (bench/tree_time.py: wall and CPU
# time of the whole run, GNU time's peak, every helper's own peak); then every page whose
# text differs between the two modes, for a person to check that each is a scan or a
# screenshot. Called by scripts/bench --ocr-auto.
#
#   bench/ocr_auto.sh BUILD_DIR RUN_DIR RUNS RESULTS_MD   (RESULTS_MD "-": print only)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build=$1 run=$2 runs=$3 results=$4
convert="$build/bin/vellumark-convert"
started=$(date +%s)

# The corpus: the package's PDFs below one folder, by their paths in the package (a
# gzipped one, should a later package ship any, unpacked there).
corpus="$build/corpus-pictures"
stamp="$(dpkg-query -W -f='${Package} ${Version}' texlive-pictures-doc)"
if [ "$(cat "$corpus/.stamp" 2>/dev/null)" != "$stamp" ]; then
    echo "== copying the PDFs of texlive-pictures-doc into $corpus"
    rm -rf "$corpus"
    mkdir -p "$corpus"
    while IFS= read -r f; do
        rel="${f#/usr/share/doc/}"
        mkdir -p "$corpus/$(dirname "$rel")"
        case "$f" in
        *.pdf.gz) gzip -dc "$f" > "$corpus/${rel%.gz}" ;;
        *) cp "$f" "$corpus/$rel" ;;
        esac
    done < <(dpkg -L texlive-pictures-doc | grep -E '\.pdf(\.gz)?$' | sort)
    echo "$stamp" > "$corpus/.stamp"
fi

rm -rf "$run"
mkdir -p "$run/json"
cut -d' ' -f1-3 /proc/loadavg > "$run/load"
q() { printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"; }
# A run over the set takes minutes, and the corpus was just read (or copied): no warm-up.
echo "== --ocr auto against --ocr off, in turn: $(find "$corpus" -name '*.pdf' | wc -l) PDFs"
# Each run writes its texts afresh (removing them is timed too, a few milliseconds); the
# last run of each mode leaves its texts, rows and notes for the report.
mode() {
    echo "$1=rm -rf $(q "$run/$1"); exec $(q "$convert") --quiet --ocr $1 --output-dir $(q "$run/$1") $(q "$corpus") > $(q "$run/$1.tsv") 2> $(q "$run/$1.err")"
}
python3 "$here/bench/tree_time.py" --runs "$runs" --warmup 0 --out "$run/json" \
    "$(mode auto)" "$(mode off)"
cut -d' ' -f1-3 /proc/loadavg > "$run/load-end"

python3 "$here/bench/report_ocr_auto.py" --corpus "$corpus" --run "$run" --runs "$runs" \
    --seconds $(( $(date +%s) - started )) --write "$results"
