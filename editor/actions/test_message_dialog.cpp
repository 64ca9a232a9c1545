/*
 * Builds a modal form with a header, two labelled line edits filled from the caller's strings, and
 * OK and Cancel buttons; the caller runs it and, after OK, reads first() and second(), which
 * return the entries' current text. F1 with no modifier is not passed on to QDialog: it emits
 * help_requested with the help topic given in Texts, which is also stored as the dialog's
 * "helpSection" property.
 */
#include "editor/actions/test_message_dialog.h"

#include "editor/actions/page_widgets.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace dovrel::editor {

TestMessageDialog::TestMessageDialog(const Texts& texts, const std::string& first, const std::string& second,
                                     QWidget* parent)
    : QDialog(parent), m_help_topic(texts.help_topic) {
    setWindowTitle(texts.title);
    setProperty("helpSection", texts.help_topic);
    auto* layout = new QVBoxLayout(this);
    auto* header = new QLabel(texts.header);
    header->setObjectName("headerLabel");
    header->setAlignment(Qt::AlignLeft);
    layout->addWidget(header);
    m_first = entry_field("firstEdit");
    m_second = entry_field("secondEdit");
    m_first->setText(QString::fromStdString(first));
    m_second->setText(QString::fromStdString(second));
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(texts.first_label), 0, 0);
    grid->addWidget(m_first, 0, 1);
    grid->addWidget(new QLabel(texts.second_label), 1, 0);
    grid->addWidget(m_second, 1, 1);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    auto* ok = new QPushButton(tr("OK"));
    ok->setObjectName("okButton");
    // OK is the default button, so Return in either entry accepts the dialog.
    ok->setDefault(true);
    auto* cancel = new QPushButton(tr("Cancel"));
    cancel->setObjectName("cancelButton");
    // With autoDefault off, Cancel does not become the default button when it gets focus, so
    // Return keeps meaning OK.
    cancel->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The first entry has focus when the dialog opens, so typing starts in the top row.
    m_first->setFocus(Qt::OtherFocusReason);
}

std::string TestMessageDialog::first() const { return m_first->text().toStdString(); }
std::string TestMessageDialog::second() const { return m_second->text().toStdString(); }

void TestMessageDialog::keyPressEvent(QKeyEvent* event) {
    // Only a bare F1 is taken here; F1 with any modifier, and every other key, reaches QDialog's
    // own handling.
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
        Q_EMIT help_requested(m_help_topic);
        // Returning without calling the base keeps QDialog from also handling this F1.
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace dovrel::editor
