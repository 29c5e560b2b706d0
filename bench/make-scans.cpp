// make-scans: the scanned PDFs of the OCR benchmark, the same bytes for the same source
// text. Each PDF holds only page pictures; beside it, the words placed on its pages.
//
//   make-scans SOURCE.txt FOLDER
//     FOLDER/clean.pdf      12 pages, one column, a clean 300-dpi grey scan
//     FOLDER/clean.txt      the text drawn on them
//     FOLDER/degraded.pdf   2 pages, two columns, a 200-dpi scan turned by 0.8 degrees,
//                           with noise, saved as a JPEG of quality 50
//     FOLDER/degraded.txt   the text drawn on them
#include <QBuffer>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>

#include <cstdio>

namespace {

struct Layout
{
    int dpi;
    int pages;
    int columns;
    double pointSize;
};

// Lays the words out greedily in lines and columns; returns the page pictures and, in
// *placed, the words drawn in reading order.
QVector<QImage> typeset(QStringList &words, const Layout &layout, QStringList *placed)
{
    const int width = int(8.27 * layout.dpi);
    const int height = int(11.69 * layout.dpi);
    const int margin = layout.dpi;
    const int gap = layout.dpi / 3;
    const int columnWidth = (width - 2 * margin - (layout.columns - 1) * gap) / layout.columns;
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setPixelSize(int(layout.pointSize * layout.dpi / 72.0));
    const QFontMetrics metrics(font);
    const int lineHeight = int(metrics.height() * 1.25);
    QVector<QImage> pages;
    for (int p = 0; p < layout.pages && !words.isEmpty(); ++p) {
        QImage page(width, height, QImage::Format_Grayscale8);
        page.fill(Qt::white);
        QPainter painter(&page);
        painter.setFont(font);
        painter.setPen(Qt::black);
        for (int c = 0; c < layout.columns; ++c) {
            const int x = margin + c * (columnWidth + gap);
            for (int y = margin + metrics.ascent(); y + metrics.descent() < height - margin;
                 y += lineHeight) {
                QString line;
                while (!words.isEmpty()) {
                    const QString next =
                        line.isEmpty() ? words.first() : line + QLatin1Char(' ') + words.first();
                    if (!line.isEmpty() && metrics.horizontalAdvance(next) > columnWidth)
                        break;
                    line = next;
                    placed->append(words.takeFirst());
                }
                painter.drawText(x, y, line);
            }
        }
        painter.end();
        pages.append(page);
    }
    return pages;
}

QImage degrade(const QImage &page, quint32 seed)
{
    // Turned a little, as a sheet laid askew on the glass.
    QImage turned(page.size(), QImage::Format_Grayscale8);
    turned.fill(Qt::white);
    QPainter painter(&turned);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(page.width() / 2.0, page.height() / 2.0);
    painter.rotate(0.8);
    painter.translate(-page.width() / 2.0, -page.height() / 2.0);
    painter.drawImage(0, 0, page);
    painter.end();
    // Sensor noise and dust.
    QRandomGenerator random(seed);
    for (int y = 0; y < turned.height(); ++y) {
        uchar *row = turned.scanLine(y);
        for (int x = 0; x < turned.width(); ++x) {
            int v = row[x] + int(random.bounded(61)) - 30;
            if (random.bounded(2000) == 0)
                v = 0;
            row[x] = uchar(qBound(0, v, 255));
        }
    }
    // Saved as a JPEG of middling quality, as copiers do.
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    turned.save(&buffer, "JPEG", 50);
    return QImage::fromData(jpeg, "JPEG").convertToFormat(QImage::Format_Grayscale8);
}

bool writePdf(const QString &path, const QVector<QImage> &pages, int dpi)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(dpi);
    // The same bytes every time.
    writer.setCreator(QStringLiteral("make-scans"));
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    for (int i = 0; i < pages.size(); ++i) {
        if (i > 0)
            writer.newPage();
        painter.drawImage(QRect(QPoint(0, 0), pages.at(i).size()), pages.at(i));
    }
    return painter.end();
}

bool writeText(const QString &path, const QStringList &words)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(words.join(QLatin1Char(' ')).toUtf8() + '\n');
    return file.error() == QFile::NoError;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: make-scans SOURCE.txt FOLDER\n");
        return 2;
    }
    QFile source(QString::fromLocal8Bit(argv[1]));
    if (!source.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "make-scans: cannot read %s\n", argv[1]);
        return 1;
    }
    const QStringList all = QString::fromUtf8(source.readAll())
                                .simplified()
                                .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString folder = QString::fromLocal8Bit(argv[2]);

    QStringList words = all;
    QStringList placed;
    const QVector<QImage> clean = typeset(words, {300, 12, 1, 11}, &placed);
    if (!writePdf(folder + QStringLiteral("/clean.pdf"), clean, 300) ||
        !writeText(folder + QStringLiteral("/clean.txt"), placed))
        return 1;

    words = all;
    placed.clear();
    QVector<QImage> twoColumns = typeset(words, {200, 2, 2, 10}, &placed);
    for (int i = 0; i < twoColumns.size(); ++i)
        twoColumns[i] = degrade(twoColumns.at(i), quint32(i + 1));
    if (!writePdf(folder + QStringLiteral("/degraded.pdf"), twoColumns, 200) ||
        !writeText(folder + QStringLiteral("/degraded.txt"), placed))
        return 1;
    return 0;
}
