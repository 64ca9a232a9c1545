#include "editor/about_box.h"

#include "editor/editor_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace dovrel::editor {

AboutBox::AboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("about"));
    setWindowTitle(QStringLiteral("About Dovrel"));
    setModal(true);

    auto* picture = new QLabel(this);
    picture->setPixmap(splash_picture());

    auto* info = new QPlainTextEdit(this);
    info->setObjectName(QStringLiteral("info"));
    info->setReadOnly(true);
    info->setFrameShape(QFrame::NoFrame);
    info->setFocusPolicy(Qt::NoFocus);
    info->setTextInteractionFlags(Qt::NoTextInteraction);
    info->setStyleSheet(QStringLiteral("background: lightyellow;"));
    info->setPlainText(QStringLiteral("Current version: " DOVREL_VERSION "\n\nThank you for choosing Dovrel."));
    const QFontMetrics metrics(info->font());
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
