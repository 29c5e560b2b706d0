#!/usr/bin/env bash
# What Markdown and JSON cost beside plain text: the bench corpus's PDFs and DOCX files
# converted by vellumark-convert with --to text, markdown and json, in turn
# (bench/alternate.py), each form into its own --output-dir. Called by scripts/bench --forms.
#
#   bench/forms.sh CONVERT CORPUS RUN_DIR RUNS RESULTS_MD   (RESULTS_MD "-": print only)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
convert=$1 corpus=$2 run=$3 runs=$4 results=$5
started=$(date +%s)

rm -rf "$run"
mkdir -p "$run/json" "$run/out"
cut -d' ' -f1-3 /proc/loadavg > "$run/load"
q() { printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"; }
commands=()
for kind in pdf docx; do
    for form in text markdown json; do
        out="$run/out/$kind-$form"
        commands+=("$kind-$form=rm -rf $(q "$out"); exec $(q "$convert") --quiet --to $form --output-dir $(q "$out") $(q "$corpus/$kind") > /dev/null")
    done
done
echo "== --to text, markdown and json, in turn: $(ls "$corpus/pdf" | wc -l) PDFs, $(ls "$corpus/docx" | wc -l) DOCX files"
python3 "$here/bench/alternate.py" --runs "$runs" --out "$run/json" "${commands[@]}"
cut -d' ' -f1-3 /proc/loadavg > "$run/load-end"
python3 "$here/bench/report_forms.py" --corpus "$corpus" --run "$run" --runs "$runs" \
    --seconds $(( $(date +%s) - started )) --write "$results"
