// dovrel-help-pictures <folder>: draws the pictures of the help topics and writes them as GIF files
// into the folder: the contents tree's bullets (bc.gif, bo.gif, p.gif) and pictures of the condition
// section, the service panel and the variables menu, made from Qt widgets laid out like those windows.
// Run it on the offscreen platform; the results are checked in beside the topics.

#include "help/pictures/gif_writer.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleFactory>
#include <QVBoxLayout>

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

QImage grab_at(QWidget& widget, int width, int height) {
    widget.setFixedSize(width, height);
    widget.ensurePolished();
    widget.show();
    QApplication::processEvents();
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QImage condition_section() {
    QGroupBox box(QStringLiteral("Condition"));
    auto* grid = new QGridLayout(&box);
    auto* variable = new QComboBox;
    variable->addItem(QStringLiteral("Message"));
    auto* comparison = new QComboBox;
    comparison->addItem(QStringLiteral("contains"));
    auto* text = new QLineEdit(QStringLiteral("ORDER"));
    auto* case_sensitive = new QCheckBox(QStringLiteral("Case sensitive"));
    grid->addWidget(variable, 0, 0);
    grid->addWidget(comparison, 0, 1);
    grid->addWidget(text, 0, 2);
    grid->addWidget(case_sensitive, 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("and")), 1, 0);
    grid->addWidget(new QLineEdit(QStringLiteral("[%word#1%] > 0 && [string length [%Sender%]] > 5")), 1, 1, 1, 3);
    grid->setColumnStretch(2, 1);
    grid->setContentsMargins(6, 2, 6, 4);
    grid->setVerticalSpacing(3);
    return grab_at(box, 474, 73);
}

QImage service_panel() {
    QFrame panel;
    panel.setFrameShape(QFrame::StyledPanel);
    auto* grid = new QGridLayout(&panel);
    auto* run_as = new QComboBox;
    run_as->addItem(QStringLiteral("Desktop service"));
    auto* port = new QComboBox;
    port->addItem(QStringLiteral("COM1"));
    grid->addWidget(new QLabel(QStringLiteral("Run as:")), 0, 0);
    grid->addWidget(run_as, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Port:")), 0, 2);
    grid->addWidget(port, 0, 3);
    grid->addWidget(new QPushButton(QStringLiteral("Start")), 0, 4);
    grid->addWidget(new QPushButton(QStringLiteral("Stop")), 0, 5);
    auto* autostart = new QCheckBox(QStringLiteral("Autostart"));
    autostart->setChecked(true);
    grid->addWidget(autostart, 1, 0, 1, 2);
    grid->addWidget(new QPushButton(QStringLiteral("Use these rules")), 1, 4, 1, 2);
    auto* state = new QLabel(QStringLiteral("Service is running"));
    state->setStyleSheet(QStringLiteral("color: darkgreen"));
    grid->addWidget(state, 1, 2, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("2026/12/14 21:05:11 <STATUS> Modem ready, 2 messages")), 2, 0, 1, 6);
    grid->setContentsMargins(6, 3, 6, 3);
    grid->setVerticalSpacing(2);
    return grab_at(panel, 484, 81);
}

QImage variables_menu() {
    QPlainTextEdit text;
    text.setPlainText(QStringLiteral("Thank you for your order, [%Sender%].\nWe received: [%word#1-end%]\n"));
    QImage picture = grab_at(text, 492, 227);
    QMenu menu;
    for (const char* name : {"Sender", "Message", "Timestamp", "Now", "word#0", "word#1", "word#2", "word#1-end"}) {
        menu.addAction(QString::fromLatin1(name));
    }
    menu.setActiveAction(menu.actions().at(1));
    menu.ensurePolished();
    menu.adjustSize();
    const QImage popup = menu.grab().toImage();
    QPainter painter(&picture);
    painter.drawImage(QPoint(170, 40), popup);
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
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: dovrel-help-pictures <folder>\n");
        return 2;
    }
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Small enough that each window's picture fits the size the topics show it at.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(11);
    QApplication::setFont(font);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const bool ok = write_gif(folder, "bc.gif", closed_book()) && write_gif(folder, "bo.gif", open_book()) &&
                    write_gif(folder, "p.gif", question_page()) && write_gif(folder, "cond.gif", condition_section()) &&
                    write_gif(folder, "smpane.gif", service_panel()) && write_gif(folder, "subst.gif", variables_menu());
    return ok ? 0 : 1;
}
