/*
 * Builds the modal About dialog: a picture painted in code at the top, a read-only text panel with
 * the version and a thank-you line, and an OK button that accepts. The fixed-size layout
 * constraint sizes the dialog to its contents, so it cannot be resized.
 */
#include "editor/about_box.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace dovrel::editor {

namespace {

// The picture at the top of the box: the program's name on its colour.
QPixmap splash_picture() {
    // The picture is 300 by 90 pixels: the name fills the top 70 pixels in 36-pixel bold, and the
    // tagline sits in the band from 60 to 86 in 11-pixel plain text.
    QPixmap pixmap(300, 90);
    pixmap.fill(QColor(0x1e, 0x3a, 0x5f));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::white);
    QFont font;
    font.setPixelSize(36);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRect(0, 0, 300, 70), Qt::AlignCenter, QStringLiteral("Dovrel"));
    font.setPixelSize(11);
    font.setBold(false);
    painter.setFont(font);
    painter.drawText(QRect(0, 60, 300, 26), Qt::AlignCenter, QStringLiteral("SMS rules for your modem"));
    return pixmap;
}

} // namespace

AboutBox::AboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("about"));
    setWindowTitle(QStringLiteral("About Dovrel"));
    setModal(true);

    auto* picture = new QLabel(this);
    picture->setPixmap(splash_picture());

    auto* info = new QPlainTextEdit(this);
    info->setObjectName(QStringLiteral("info"));
    // Read-only, with no focus and no text interaction, the panel behaves as a label with a
    // coloured background.
    info->setReadOnly(true);
    info->setFrameShape(QFrame::NoFrame);
    info->setFocusPolicy(Qt::NoFocus);
    info->setTextInteractionFlags(Qt::NoTextInteraction);
    info->setStyleSheet(QStringLiteral("background: lightyellow;"));
    info->setPlainText(QStringLiteral("Current version: " DOVREL_VERSION "\n\nThank you for choosing Dovrel."));
    const QFontMetrics metrics(info->font());
    // The panel is sized from its font: 37 widths of 'x' plus 8, by 8 line spacings plus 8; with a
    // 7-pixel 'x' and 15-pixel lines that is 267 by 128.
    info->setFixedSize(metrics.horizontalAdvance(QLatin1Char('x')) * 37 + 8, metrics.lineSpacing() * 8 + 8);

    auto* ok = new QPushButton(QStringLiteral("&OK"), this);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    ok->setMinimumWidth(metrics.horizontalAdvance(QLatin1Char('x')) * 12);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(picture, 0, Qt::AlignHCenter);
    layout->addWidget(info, 0, Qt::AlignHCenter);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    ok->setFocus();
}

} // namespace dovrel::editor
