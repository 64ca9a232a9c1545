/*
 * Builds a fixed-size search dialog whose Find button is enabled only for text that
 * search_expression would accept. Typing and toggling "Regular expression" both run update_find.
 * Find hides the dialog and emits find_requested with the text and both flags; Cancel only hides
 * it. open_for_search reuses the same instance, placing it near the parent with the previous text
 * selected.
 */
#include "help/viewer/help_search_dialog.h"

#include "help/content/help_search.h"
#include "widgets/screen_fit.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace dovrel::help {

HelpSearchDialog::HelpSearchDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("searchDialog"));
    setWindowTitle(QStringLiteral("Search Help for"));
    auto* grid = new QGridLayout(this);
    auto* label = new QLabel(QStringLiteral("Find what: "));
    m_text = new QLineEdit;
    m_text->setObjectName(QStringLiteral("searchTextLineEdit"));
    // Wide enough for about 30 average characters of the entry's font.
    m_text->setMinimumWidth(m_text->fontMetrics().averageCharWidth() * 30);
    m_match_case = new QCheckBox(QStringLiteral("Match case"));
    m_match_case->setObjectName(QStringLiteral("matchCaseCheckBox"));
    m_regular_expression = new QCheckBox(QStringLiteral("Regular expression"));
    m_regular_expression->setObjectName(QStringLiteral("regularExpressionCheckBox"));
    m_find = new QPushButton(QStringLiteral("Find"));
    m_find->setObjectName(QStringLiteral("findPushButton"));
    // As the default button, Find is clicked by Return.
    m_find->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("cancelPushButton"));
    grid->addWidget(label, 0, 0);
    grid->addWidget(m_text, 0, 1);
    grid->addWidget(m_match_case, 1, 0, 1, 2);
    grid->addWidget(m_regular_expression, 2, 0, 1, 2);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(m_find);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    grid->addLayout(buttons, 0, 2, 3, 1);
    // The dialog takes its layout's size hint and cannot be resized.
    grid->setSizeConstraint(QLayout::SetFixedSize);

    // Ticking "Regular expression" after the text was typed makes the text an expression: check it then too.
    connect(m_text, &QLineEdit::textChanged, this, &HelpSearchDialog::update_find);
    connect(m_regular_expression, &QCheckBox::toggled, this, &HelpSearchDialog::update_find);
    connect(cancel, &QPushButton::clicked, this, &QDialog::hide);
    connect(m_find, &QPushButton::clicked, this, [this] {
        // Acts only when the current text passed update_find's check. Hiding comes before the
        // emit, so the dialog is out of the way when the results page appears.
        if (!m_find->isEnabled()) return;
        hide();
        Q_EMIT find_requested(m_text->text(), m_match_case->isChecked(), m_regular_expression->isChecked());
    });
    // Sets the initial state: the text starts empty, so Find starts disabled.
    update_find();
}

void HelpSearchDialog::update_find() {
    const QString text = m_text->text();
    bool usable = !text.isEmpty();
    // Only with the box ticked is the text compiled, and only to test validity. Plain non-empty
    // text is always usable.
    if (usable && m_regular_expression->isChecked()) usable = search_expression(SearchRequest{text, true, true}).ok();
    m_find->setEnabled(usable);
}

void HelpSearchDialog::open_for_search() {
    // Without a parent, the dialog stays wherever the window system places it.
    if (parentWidget()) gu::move_on_screen(this, parentWidget()->frameGeometry().topLeft() + QPoint(50, 50));
    show();
    raise();
    activateWindow();
    m_text->setFocus();
    // Selecting the old text lets the next search replace it by typing.
    m_text->selectAll();
}

} // namespace dovrel::help
