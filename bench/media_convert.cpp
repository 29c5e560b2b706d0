// Reads image and legacy Office files in this one process, one after another, as a
// reader process of the pool would, and writes each text beside the given folder:
//   media-convert [--per-file] OUT_FOLDER FILE...
// --per-file starts a LibreOffice for every legacy file instead of keeping one running.
// Used by bench/media.sh to time the readers against the programs users would run.
#include "image/imagetotext.h"
#include "legacy/legacytotext.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <clocale>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::setlocale(LC_ALL, "C");
    QStringList args = app.arguments().mid(1);
    LegacyOfficeOptions legacy;
    if (!args.isEmpty() && args.first() == QLatin1String("--per-file")) {
        legacy.keepRunning = false;
        args.removeFirst();
    }
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: media-convert [--per-file] OUT_FOLDER FILE...\n");
        return 2;
    }
    const QString out = args.takeFirst();
    int failed = 0;
    for (const QString &path : qAsConst(args)) {
        QFile file(path);
        QByteArray head;
        if (file.open(QIODevice::ReadOnly))
            head = file.read(16);
        file.close();
        QString reason;
        std::optional<QByteArray> text;
        if (looks_like_ole2(head))
            text = convert_legacy_office_to_utf8(path, legacy, &reason);
        else
            text = convert_image_to_utf8(path, ImageReadOptions(), &reason);
        QFile target(out + QLatin1Char('/') + QFileInfo(path).completeBaseName() +
                     QStringLiteral(".txt"));
        if (!text || !target.open(QIODevice::WriteOnly) || target.write(*text) != text->size()) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(reason));
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}
