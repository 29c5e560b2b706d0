#!/usr/bin/env bash
# Headings in PDF Markdown, measured (called by scripts/bench --headings). Sources: the
# first DOCS Markdown files under /usr/share/doc (3 to 40 KB, with at least three ATX
# headings) in name order, written by pandoc as ODT and by LibreOffice as a tagged and an
# untagged PDF. vellumark-convert --to markdown reads both kinds of PDF, and
# bench/report_headings.py scores its headings against those pandoc reads in the source:
# recall and level on tagged PDFs, recall and precision on untagged ones. hyperfine
# times --to text against --to markdown and --to json over the same PDFs through
# vellumark-convert; bench/cpu_rounds.py times them with the reader alone
# (bench/inprocess_convert.cpp: no helper processes, no language or metadata of the
# pipeline), the three forms in turn, round after round.
#   bench/headings.sh BUILD RUN RUNS [RESULTS.md]
set -euo pipefail
build="$(cd "$1" && pwd)"
run="$(mkdir -p "$2" && cd "$2" && pwd)"
runs="$3"
results="${4:-}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
convert="$build/bin/vellumark-convert"
inprocess="$build/bench/inprocess-convert"
docs=${VELLUMARK_HEADING_DOCS:-40}

q() { printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"; }

corpus="$build/corpus-headings"
profile="$build/headings-soffice-profile"
office() {
    soffice "-env:UserInstallation=file://$profile" --headless --norestore "$@" \
        > /dev/null 2>&1
}
pdf_export() {
    printf 'pdf:writer_pdf_Export:{"UseTaggedPDF":{"type":"boolean","value":"%s"}}' "$1"
}
# Bump the layout when the making below changes.
stamp="layout=1 docs=$docs $(pandoc --version | head -1) $(dpkg-query -W -f='${Version}' libreoffice-core-nogui)"
if [ "$(cat "$corpus/.stamp" 2>/dev/null)" != "$stamp" ]; then
    echo "== writing the corpus into $corpus"
    rm -rf "$corpus"
    mkdir -p "$corpus/md" "$corpus/odt" "$corpus/tagged" "$corpus/untagged"
    i=0
    while IFS= read -r -d '' f; do
        [ "$i" -lt "$docs" ] || break
        [ "$(grep -cE '^#{1,6} ' "$f" || true)" -ge 3 ] || continue
        n="$(printf 'doc%03d' "$i")"
        # Pictures the sources name are not there: pandoc leaves them out.
        if pandoc -f gfm -o "$corpus/odt/$n.odt" "$f" 2> /dev/null; then
            cp "$f" "$corpus/md/$n.md"
            printf '%s\n' "$f" > "$corpus/md/$n.source"
            pandoc -f gfm -t json -o "$corpus/md/$n.json" "$f"
            i=$((i + 1))
        fi
    done < <(find /usr/share/doc -name '*.md' -size +3k -size -40k -print0 | LC_ALL=C sort -z)
    office --convert-to "$(pdf_export true)" --outdir "$corpus/tagged" "$corpus"/odt/*.odt
    office --convert-to "$(pdf_export false)" --outdir "$corpus/untagged" "$corpus"/odt/*.odt
    echo "$stamp" > "$corpus/.stamp"
fi

rm -rf "$run"
mkdir -p "$run/json"
cut -d' ' -f1-3 /proc/loadavg > "$run/load"
for set in tagged untagged; do
    files="$(q "$corpus/$set")/*.pdf"
    echo "== $set: $(ls "$corpus/$set" | wc -l) PDFs, $(du -sh "$corpus/$set" | cut -f1)"
    for form in text markdown json; do
        out="$run/$set-$form"
        mkdir -p "$out"
        hyperfine --style basic --warmup 1 --runs "$runs" \
            --export-json "$run/json/$set-$form.json" -n "$set-$form" \
            "$(q "$convert") --quiet --to $form --output-dir $(q "$out") $files"
    done
    # The reader alone writes beside its inputs: a copy of them.
    mkdir -p "$run/inprocess-$set"
    cp "$corpus/$set"/*.pdf "$run/inprocess-$set/"
    # A few percent matter here: the forms in turn, round after round.
    forms=()
    for form in text markdown json; do
        forms+=("$form=$(q "$inprocess") --to $form $(q "$run/inprocess-$set")/*.pdf")
    done
    python3 "$here/bench/cpu_rounds.py" "$run/json/$set-inprocess.json" "$((runs * 4))" \
        "${forms[@]}"
done
cut -d' ' -f1-3 /proc/loadavg > "$run/load-end"
python3 "$here/bench/report_headings.py" "$corpus" "$run" ${results:+"$results"}
