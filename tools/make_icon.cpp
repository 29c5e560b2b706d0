// Makes the square PNG icons that the desktop's icon theme wants from the program's
// picture, which is not square: the picture is centred on a transparent canvas of the
// given size, and scaled down (never up) when it is larger than the canvas.
//
//     make_icon SOURCE.png OUTPUT.png SIZE
#include <QImage>
#include <QPainter>
#include <QSaveFile>

#include <cstdio>
#include <cstdlib>

namespace {

int fail(const char *message, const char *detail)
{
    std::fprintf(stderr, "make_icon: %s%s\n", message, detail);
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 4)
        return fail("usage: make_icon SOURCE.png OUTPUT.png SIZE", "");
    const int size = std::atoi(argv[3]);
    if (size <= 0)
        return fail("bad size: ", argv[3]);
    QImage picture(QString::fromLocal8Bit(argv[1]));
    if (picture.isNull())
        return fail("cannot read ", argv[1]);
    if (picture.width() > size || picture.height() > size)
        picture = picture.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);

    QImage icon(size, size, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    {
        QPainter painter(&icon);
        painter.drawImage((size - picture.width()) / 2, (size - picture.height()) / 2, picture);
    }
    QSaveFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly) || !icon.save(&out, "PNG") || !out.commit())
        return fail("cannot write ", argv[2]);
    return 0;
}
