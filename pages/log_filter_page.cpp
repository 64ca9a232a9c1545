/*
 * Shows the suppression patterns in one monospaced, unwrapped text box. Its whole text is bound to
 * a single dictionary field, set on load and read back on save with only a trailing line break
 * removed. Loading is dictionary alone, so the text is replaced only when the stored dictionary
 * holds that field.
 */
#include "pages/log_filter_page.h"

#include <QFont>
#include <QLabel>
#include <QPlainTextEdit>

namespace dovrel::pages {

LogFilterPage::LogFilterPage(QWidget* parent)
    : PageForm({std::string(settings::log_filter::kPage), "Log Suppression", "logsuppression", Loading::dictionary_alone}, parent) {
    auto* explanation = new QLabel(
        QStringLiteral("Enter patterns to suppress matching log lines,\nOne pattern per line.\nPattern example: <ACTION>*"),
        this);
    explanation->setObjectName(QStringLiteral("suppressExplanationLabel"));
    explanation->setAlignment(Qt::AlignLeft);
    add_wide(explanation);

    m_patterns = new QPlainTextEdit(this);
    m_patterns->setObjectName(QStringLiteral("suppressTextEdit"));
    QFont courier(QStringLiteral("Courier"));
    courier.setStyleHint(QFont::TypeWriter);
    courier.setPixelSize(14);
    m_patterns->setFont(courier);
    m_patterns->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Tab moves focus instead of inserting a tab, so keyboard navigation passes through the box.
    m_patterns->setTabChangesFocus(true);
    m_patterns->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    m_patterns->setLineWidth(2);
    m_patterns->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // 30 characters by 10 lines.
    const QFontMetrics metrics(courier);
    // Example: a 9 px zero glyph and 17 px line spacing give a minimum of 9*30+24 = 294 by
    // 17*10+12 = 182 pixels.
    m_patterns->setMinimumSize(metrics.horizontalAdvance(QLatin1Char('0')) * 30 + 24, metrics.lineSpacing() * 10 + 12);
    add_wide(m_patterns);
    bind({std::string(settings::log_filter::kSuppress.name), std::string(settings::log_filter::kSuppress.default_value),
          gu::ValueBinding({[this](const std::string& value) { m_patterns->setPlainText(QString::fromStdString(value)); },
                            [this] {
                                // The whole text without its final line break.
                                QString text = m_patterns->toPlainText();
                                // Only one trailing newline is dropped: "a\nb\n" reads as "a\nb",
                                // while "a\n\n" reads as "a\n".
                                if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
                                return text.toStdString();
                            }},
                           gu::ValueBinding::Change::always)});
    mark_help_topic();
}

} // namespace dovrel::pages
