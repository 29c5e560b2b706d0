#!/usr/bin/env bash
# The RTF, HTML and EPUB readers against a pandoc loop over the same files, side by side in
# one run: pandoc writes each kind from generated Markdown sources (the corpus), then
# hyperfine times kinds-convert over all files of a kind against
# `pandoc -t plain` on each, and bench/report_kinds.py scores every text against its
# source (word F1 and order) and writes the table. Called by scripts/bench --kinds.
#   bench/kinds.sh BUILD RUN RUNS [RESULTS.md]
set -euo pipefail
build="$1"
run="$2"
runs="$3"
results="${4:-}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
convert="$build/bench/kinds-convert"
docs=40

corpus="$build/corpus-kinds"
stamp="docs=$docs $(pandoc --version | head -1) $(sha1sum < "$here/bench/kinds_sources.py")"
if [ "$(cat "$corpus/.stamp" 2>/dev/null)" != "$stamp" ]; then
    echo "== writing the RTF, HTML and EPUB corpus into $corpus"
    rm -rf "$corpus"
    mkdir -p "$corpus/md" "$corpus/rtf" "$corpus/html" "$corpus/epub"
    python3 "$here/bench/kinds_sources.py" "$docs" "$corpus/md"
    for f in "$corpus"/md/*.md; do
        n="$(basename "$f" .md)"
        pandoc -s -f markdown -o "$corpus/rtf/$n.rtf" "$f"
        pandoc -s -f markdown --metadata title="$n" -o "$corpus/html/$n.html" "$f"
        pandoc -f markdown --metadata title="$n" -o "$corpus/epub/$n.epub" "$f"
        # The source text a reader should give back, words only.
        pandoc -f markdown -t plain --wrap=none -o "$corpus/md/$n.txt" "$f"
    done
    echo "$stamp" > "$corpus/.stamp"
fi

rm -rf "$run"
mkdir -p "$run/json"
cut -d' ' -f1-3 /proc/loadavg > "$run/load"
for kind in rtf html epub; do
    mkdir -p "$run/vellumark-$kind" "$run/pandoc-$kind"
    echo "== $kind: $(ls "$corpus/$kind" | wc -l) files, $(du -sh "$corpus/$kind" | cut -f1)"
    hyperfine --warmup 1 --runs "$runs" --export-json "$run/json/$kind.json" \
        -n "vellumark-$kind" "$convert $run/vellumark-$kind $corpus/$kind/*.$kind" \
        -n "pandoc-$kind" "for f in $corpus/$kind/*.$kind; do n=\${f##*/}; pandoc -t plain --wrap=none -o $run/pandoc-$kind/\${n%.*}.txt \$f; done"
done

python3 "$here/bench/report_kinds.py" "$corpus" "$run" ${results:+"$results"}
