// The RTF, HTML and EPUB readers over a list of files, for bench/kinds.sh: each text is
// written to OUTDIR/<name>.txt, as the converter writes its outputs, so the figures can be
// set beside a peer tool's loop over the same files.
// Usage: kinds-convert OUTDIR FILE...
#include "epubtotext.h"
#include "htmltotext.h"
#include "rtftotext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: kinds-convert OUTDIR FILE...\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    int failed = 0;
    for (int i = 2; i < argc; ++i) {
        const QString path = QString::fromLocal8Bit(argv[i]);
        const QFileInfo info(path);
        const QString suffix = info.suffix().toLower();
        QString reason;
        std::optional<QByteArray> text;
        if (suffix == QLatin1String("rtf"))
            text = convert_rtf_to_utf8(path, &reason);
        else if (suffix == QLatin1String("epub"))
            text = convert_epub_to_utf8(path, &reason);
        else
            text = convert_html_to_utf8(path, &reason);
        QFile file(out.filePath(info.completeBaseName() + QLatin1String(".txt")));
        if (!text || !file.open(QIODevice::WriteOnly) || file.write(*text) != text->size()) {
            std::fprintf(stderr, "%s: %s\n", argv[i],
                         qPrintable(text ? file.errorString() : reason));
            ++failed;
        }
    }
    return failed ? 1 : 0;
}
