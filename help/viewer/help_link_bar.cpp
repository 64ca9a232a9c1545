/*
 * Builds a white row of five labels whose look depends on whether each link has a url. The bar
 * filters its own labels' events. Entering or leaving a label restyles it through update_look, and
 * a left press on a label with a url emits follow. set_url and set_fonts store into m_urls and
 * m_fonts and redraw as if the pointer were away.
 */
#include "help/viewer/help_link_bar.h"

#include "help/markup/text_tags.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>

namespace dovrel::help {

HelpLinkBar::HelpLinkBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("linkBar"));
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::white);
    setPalette(colours);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // The order of texts must match the Link enum, because index i selects both the label and its
    // url slot.
    const std::array<const char*, count> texts{"Back", "Forward", "Contents", "Index", "Search"};
    for (int i = 0; i < count; ++i) {
        auto* label = new QLabel(QString::fromLatin1(texts[i]), this);
        // The object name comes from the text, so "Back" gives "backLinkLabel".
        label->setObjectName(QString::fromLatin1(texts[i]).toLower() + QStringLiteral("LinkLabel"));
        // Each label's events reach eventFilter on the bar. Without this the labels would ignore
        // the pointer.
        label->installEventFilter(this);
        row->addWidget(label);
        m_labels[i] = label;
    }
    row->addStretch(1);
}

void HelpLinkBar::set_url(Link link, const QString& url) {
    m_urls[link] = url;
    update_look(link, false);
}

void HelpLinkBar::set_fonts(const HelpFonts& fonts) {
    m_fonts = fonts;
    for (int i = 0; i < count; ++i) update_look(static_cast<Link>(i), false);
}

void HelpLinkBar::update_look(Link link, bool under_pointer) {
    QLabel* label = m_labels[link];
    // An empty url means inactive, so set_url(link, QString()) switches a link off.
    const bool active = !m_urls[link].isEmpty();
    label->setFont(active ? m_fonts.underline : m_fonts.base);
    label->setCursor(active ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QPalette colours = label->palette();
    // An inactive link is black whether or not the pointer is over it. An active one takes
    // hover_colour under the pointer and link_colour otherwise.
    colours.setColor(QPalette::WindowText, !active ? QColor(Qt::black) : under_pointer ? hover_colour() : link_colour());
    label->setPalette(colours);
}

bool HelpLinkBar::eventFilter(QObject* watched, QEvent* event) {
    for (int i = 0; i < count; ++i) {
        if (watched != m_labels[i]) continue;
        const Link link = static_cast<Link>(i);
        switch (event->type()) {
        case QEvent::Enter:
            update_look(link, true);
            break;
        case QEvent::Leave:
            update_look(link, false);
            break;
        case QEvent::MouseButtonPress:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && !m_urls[link].isEmpty()) {
                // The url is copied before emitting, so a slot that calls set_url on this link
                // cannot change the string being passed.
                const QString url = m_urls[link];
                Q_EMIT follow(url);
            }
            // A press of any button is consumed, even on an inactive label, so the label itself
            // never handles presses.
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace dovrel::help
