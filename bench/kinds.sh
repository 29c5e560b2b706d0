#!/usr/bin/env bash
# Every document kind against what a user would run instead, side by side in one run
# (called by scripts/bench --kinds). From generated sources (bench/kinds_sources.py):
#   documents  Markdown written by pandoc as RTF, HTML, EPUB, DOCX and ODT, and by
#              LibreOffice as DOC (from the DOCX);
#   sheets     CSV tables written by LibreOffice as XLSX, ODS and XLS;
#   slides     flat OpenDocument presentations written by LibreOffice as PPTX, PPT, ODP;
#   images     a few short documents printed to PDF by LibreOffice, each page rendered by
#              pdftoppm at 300 dpi as a grey PNG and a grey TIFF.
# hyperfine then times, kind by kind, vellumark-convert over all files of the kind (the
# default jobs; for images --jobs 1; after a warm-up run but for the slow kinds) against LibreOffice's one call over the same files
# (text export; CSV for sheets; PDF then pdftotext for slides, which LibreOffice cannot
# export as text), a `pandoc -t plain` loop (the kinds pandoc reads) and, for images,
# the tesseract program on each page; all with one OCR thread. bench/report_kinds.py
# scores every text against its source (word F1 and order) and writes the table. A kind
# that vellumark-convert does not read yet gives rows that say so.
#   bench/kinds.sh BUILD RUN RUNS [RESULTS.md]
set -euo pipefail
build="$(cd "$1" && pwd)"
run="$(mkdir -p "$2" && cd "$2" && pwd)"
runs="$3"
results="${4:-}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
convert="$build/bin/vellumark-convert"
docs=40
# The peers take tens of seconds a run, minutes on a busy machine, and are compared
# against targets of 5 to 10 times: one run each, against RUNS of the readers.
slow_runs=1
export OMP_THREAD_LIMIT=1

doc_kinds=(rtf html epub docx odt doc)
sheet_kinds=(xlsx ods xls)
slide_kinds=(pptx ppt odp)
image_kinds=(png tiff)

q() { printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"; }

corpus="$build/corpus-kinds"
profile="$build/kinds-soffice-profile"
office() {
    soffice "-env:UserInstallation=file://$profile" --headless --norestore "$@" \
        > /dev/null 2>&1
}
# Bump the layout when the making below changes.
stamp="layout=2 docs=$docs $(pandoc --version | head -1) $(dpkg-query -W -f='${Version}' libreoffice-core-nogui)
$(sha1sum < "$here/bench/kinds_sources.py")"
if [ "$(cat "$corpus/.stamp" 2>/dev/null)" != "$stamp" ]; then
    echo "== writing the corpus into $corpus"
    rm -rf "$corpus"
    mkdir -p "$corpus"
    python3 "$here/bench/kinds_sources.py" "$docs" "$corpus"
    for k in "${doc_kinds[@]}" "${sheet_kinds[@]}" "${slide_kinds[@]}" "${image_kinds[@]}"; do
        mkdir -p "$corpus/$k"
    done
    for f in "$corpus"/md/*.md; do
        n="$(basename "$f" .md)"
        pandoc -s -f markdown -o "$corpus/rtf/$n.rtf" "$f"
        pandoc -s -f markdown --metadata title="$n" -o "$corpus/html/$n.html" "$f"
        pandoc -f markdown --metadata title="$n" -o "$corpus/epub/$n.epub" "$f"
        pandoc -f markdown -o "$corpus/docx/$n.docx" "$f"
        pandoc -f markdown -o "$corpus/odt/$n.odt" "$f"
        # The source text a reader should give back, words only.
        pandoc -f markdown -t plain --wrap=none -o "$corpus/md/$n.txt" "$f"
    done
    office --convert-to doc --outdir "$corpus/doc" "$corpus"/docx/*.docx
    for k in "${sheet_kinds[@]}"; do
        office --infilter="CSV:44,34,76,1" --convert-to "$k" --outdir "$corpus/$k" \
            "$corpus"/sheets/*.csv
    done
    for k in "${slide_kinds[@]}"; do
        office --convert-to "$k" --outdir "$corpus/$k" "$corpus"/slides/*.fodp
    done
    # Images: the pages of the two shortest documents, one as PNG and one as TIFF; the
    # text of each page from its PDF is the source.
    mkdir -p "$corpus/printed" "$corpus/images"
    mapfile -t shortest < <(ls -S -r "$corpus"/md/*.md | head -2)
    for f in "${shortest[@]}"; do cp "$corpus/odt/$(basename "$f" .md).odt" "$corpus/printed/"; done
    office --convert-to pdf --outdir "$corpus/printed" "$corpus"/printed/*.odt
    i=0
    for pdf in "$corpus"/printed/*.pdf; do
        i=$((i + 1))
        n="$(basename "$pdf" .pdf)"
        if [ $i = 1 ]; then k=png; else k=tiff; fi
        pages=$(pdfinfo "$pdf" | awk '/^Pages:/ {print $2}')
        for p in $(seq 1 "$pages"); do
            pdftoppm -f "$p" -l "$p" -singlefile -r 300 -gray "-$k" "$pdf" "$corpus/$k/$n-p$p"
            pdftotext -f "$p" -l "$p" "$pdf" "$corpus/images/$n-p$p.txt"
        done
    done
    # pdftoppm names TIFF files .tif.
    for f in "$corpus"/tiff/*.tif; do mv "$f" "${f%.tif}.tiff"; done
    echo "$stamp" > "$corpus/.stamp"
fi

rm -rf "$run"
mkdir -p "$run/json" "$run/rows"
# LibreOffice's first start in a profile writes it: not to be timed.
mkdir -p "$run/warm"
office --convert-to 'txt:Text (encoded):UTF8' --outdir "$run/warm" "$corpus/rtf/doc01.rtf"
cut -d' ' -f1-3 /proc/loadavg > "$run/load"
# Which peers each kind has.
peers_of() {
    case "$1" in
    rtf | docx | odt) echo "libreoffice pandoc" ;;
    html | epub) echo "pandoc" ;;
    doc | xlsx | ods | xls | pptx | ppt | odp) echo "libreoffice" ;;
    png | tiff) echo "tesseract" ;;
    esac
}
# VELLUMARK_KINDS="xlsx png" times only those kinds, to try the script out.
for kind in ${VELLUMARK_KINDS:-"${doc_kinds[@]}" "${sheet_kinds[@]}" "${slide_kinds[@]}" "${image_kinds[@]}"}; do
    files="$(q "$corpus/$kind")/*.$kind"
    echo "== $kind: $(ls "$corpus/$kind" | wc -l) files, $(du -sh "$corpus/$kind" | cut -f1)"
    # Images: one page after another on both sides, each with one thread. The kinds read
    # through LibreOffice and the images take a minute a run: one run, no warm-up.
    jobs="" warmup=1 mine_runs=$runs
    case "$kind" in
    png | tiff) jobs="--jobs 1" warmup=0 mine_runs=$slow_runs ;;
    doc | xls | ppt) warmup=0 mine_runs=$slow_runs ;;
    esac
    # Every run leaves its rows and reasons (and the texts scored); a kind not read yet
    # fails every file, which hyperfine is told to accept.
    mkdir -p "$run/vellumark-$kind"
    mine="$(q "$convert") --quiet $jobs --output-dir $(q "$run/vellumark-$kind") $files > $(q "$run/rows/$kind.tsv") 2> $(q "$run/rows/$kind.err")"
    hyperfine --style basic --warmup "$warmup" --runs "$mine_runs" -i \
        --export-json "$run/json/$kind-vellumark.json" -n "vellumark-$kind" "$mine"
    for peer in $(peers_of "$kind"); do
        out="$run/$peer-$kind"
        mkdir -p "$out"
        case "$peer:$kind" in
        libreoffice:xlsx | libreoffice:ods | libreoffice:xls)
            cmd="soffice -env:UserInstallation=file://$(q "$profile") --headless --norestore --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76' --outdir $(q "$out") $files" ;;
        libreoffice:pptx | libreoffice:ppt | libreoffice:odp)
            cmd="soffice -env:UserInstallation=file://$(q "$profile") --headless --norestore --convert-to pdf --outdir $(q "$out") $files && for f in $(q "$out")/*.pdf; do pdftotext \"\$f\"; done" ;;
        libreoffice:*)
            cmd="soffice -env:UserInstallation=file://$(q "$profile") --headless --norestore --convert-to 'txt:Text (encoded):UTF8' --outdir $(q "$out") $files" ;;
        pandoc:*)
            cmd="for f in $files; do n=\${f##*/}; pandoc -t plain --wrap=none -o $(q "$out")/\${n%.*}.txt \"\$f\"; done" ;;
        tesseract:*)
            cmd="for f in $files; do n=\${f##*/}; tesseract \"\$f\" $(q "$out")/\${n%.*} 2>/dev/null; done" ;;
        esac
        hyperfine --style basic --warmup 0 --runs "$slow_runs" -i --export-json "$run/json/$kind-$peer.json" \
            -n "$peer-$kind" "$cmd > /dev/null 2>&1"
    done
done
cut -d' ' -f1-3 /proc/loadavg > "$run/load-end"

python3 "$here/bench/report_kinds.py" "$corpus" "$run" ${results:+"$results"}
