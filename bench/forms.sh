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
# A run over the DOCX files takes about a second: five times as many runs of them give
# their medians the same footing as the PDFs'.
for kind in pdf docx; do
    commands=()
    for form in text markdown json; do
        out="$run/out/$kind-$form"
        commands+=("$kind-$form=rm -rf $(q "$out"); exec $(q "$convert") --quiet --to $form --output-dir $(q "$out") $(q "$corpus/$kind") > /dev/null")
    done
    n=$runs
    if [ "$kind" = docx ]; then n=$((runs * 5)); fi
    echo "== --to text, markdown and json, in turn: $(find "$corpus/$kind" -name "*.$kind" | wc -l) $kind files, $n runs each"
    python3 "$here/bench/alternate.py" --runs "$n" --out "$run/json" "${commands[@]}"
done
cut -d' ' -f1-3 /proc/loadavg > "$run/load-end"
python3 "$here/bench/report_forms.py" --corpus "$corpus" --run "$run" --runs "$runs" \
    --seconds $(( $(date +%s) - started )) --write "$results"
