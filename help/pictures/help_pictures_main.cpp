// dovrel-help-pictures <folder>: draws the contents tree's bullets of the help topics (bc.gif, bo.gif,
// p.gif) and writes them as GIF files into the folder. Run it on the offscreen platform; the results
// are checked in beside the topics. The pictures of windows are screenshots of the real windows
// (help_pictures_peer_test, scripts/screenshots).
// dovrel-help-pictures --palette <in.png> <out.png>: the picture in at most 256 colours, the way the
// GIF pictures are made, for the small screenshots checked in under docs/.

#include "help/pictures/gif_writer.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>

namespace {

QImage canvas(int width, int height) {
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(Qt::white);
    return picture;
}

QImage closed_book() {
    QImage picture = canvas(16, 16);
    QPainter painter(&picture);
    painter.setPen(QColor(40, 40, 90));
    painter.setBrush(QColor(60, 90, 170));
    painter.drawRect(3, 1, 10, 13);
    painter.setBrush(QColor(230, 230, 220));
    painter.drawRect(4, 13, 9, 1);
    painter.setPen(QColor(200, 170, 60));
    painter.drawLine(5, 2, 5, 12);  // spine
    painter.drawLine(7, 5, 11, 5);  // label on the cover
    return picture;
}

QImage open_book() {
    QImage picture = canvas(16, 16);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QColor(40, 40, 90));
    painter.setBrush(QColor(250, 250, 240));
    painter.drawPolygon(QPolygon({QPoint(1, 4), QPoint(7, 5), QPoint(7, 14), QPoint(1, 13)}));
    painter.drawPolygon(QPolygon({QPoint(8, 5), QPoint(14, 4), QPoint(14, 13), QPoint(8, 14)}));
    painter.setPen(QColor(150, 150, 170));
    for (int y = 7; y <= 11; y += 2) {
        painter.drawLine(2, y, 6, y + 1);
        painter.drawLine(9, y + 1, 13, y);
    }
    painter.setPen(QColor(60, 90, 170));
    painter.drawLine(7, 15, 8, 15);
    return picture;
}

QImage question_page() {
    QImage picture = canvas(16, 16);
    QPainter painter(&picture);
    painter.setPen(QColor(90, 90, 90));
    painter.setBrush(QColor(255, 255, 230));
    painter.drawPolygon(QPolygon({QPoint(3, 1), QPoint(10, 1), QPoint(13, 4), QPoint(13, 14), QPoint(3, 14)}));
    painter.drawLine(10, 1, 10, 4);
    painter.drawLine(10, 4, 13, 4);
    QFont font = painter.font();
    font.setPixelSize(10);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(30, 80, 160));
    painter.drawText(QRect(3, 4, 10, 10), Qt::AlignCenter, QStringLiteral("?"));
    return picture;
}

bool write_gif(const QString& folder, const char* name, const QImage& picture) {
    QFile file(folder + u'/' + QString::fromLatin1(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(dovrel::help::encode_gif(picture)) < 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    // PNG "quality" 0 is its strongest compression; the picture stays exact.
    if (argc == 4 && QByteArray(argv[1]) == "--palette") {
        const QImage picture(QString::fromLocal8Bit(argv[2]));
        const bool saved = !picture.isNull() && dovrel::help::to_palette(picture).save(QString::fromLocal8Bit(argv[3]), "PNG", 0);
        if (!saved) std::fprintf(stderr, "cannot convert %s to %s\n", argv[2], argv[3]);
        return saved ? 0 : 1;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: dovrel-help-pictures <folder> | --palette <in.png> <out.png>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const bool ok = write_gif(folder, "bc.gif", closed_book()) && write_gif(folder, "bo.gif", open_book()) &&
                    write_gif(folder, "p.gif", question_page());
    return ok ? 0 : 1;
}
