/*
 * Runs one tooltip label for the whole program. balloon_help stores a widget's text in a dynamic
 * property and installs the shared BalloonHelp as that widget's event filter. An Enter starts a
 * single-shot timer, and its timeout shows the label if the pointer is still over the widget.
 * Leave, a key, a mouse press or Hide stop the timer and hide the label. The label is one
 * parentless tool-tip window, created at the first registration and reused for every widget.
 */
#include "widgets/balloon_help.h"

#include "widgets/ampersand.h"

#include <QCursor>
#include <QEvent>
#include <QLabel>
#include <QScreen>
#include <QWidget>

namespace gu {

namespace {
constexpr const char* text_property = "gu_balloon";
}

QString balloon_help(QWidget* widget, const QString& text) { return BalloonHelp::instance().set_text(widget, text); }

QString balloon_text(const QWidget* widget) { return widget ? widget->property(text_property).toString() : QString(); }

// Below first, above only if the tip would pass the screen's bottom. Widget (100,200) 60x20 with
// an 80x18 tip gives y = 219+1+5 = 225 and x = 100+(60-80)/2 = 90. The right edge is clamped
// before the left, so a tip wider than the screen starts at the screen's left edge.
QPoint balloon_position(const QRect& w, const QSize& tip, const QRect& screen) {
    int y = w.bottom() + 1 + 5;
    if (y + tip.height() > screen.bottom() + 1) y = w.top() - 5 - tip.height();
    int x = w.left() + (w.width() - tip.width()) / 2;
    x = std::min(x, screen.right() + 1 - tip.width());
    x = std::max(x, screen.left());
    return {x, y};
}

BalloonHelp& BalloonHelp::instance() {
    static BalloonHelp* balloons = new BalloonHelp;  // lives until the process ends
    return *balloons;
}

BalloonHelp::BalloonHelp() {
    m_timer.setSingleShot(true);
    m_timer.setInterval(delay_ms);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // m_pending is a QPointer, so a widget destroyed during the delay reads as null here and
        // nothing is shown.
        QWidget* widget = m_pending;
        if (!widget || !widget->isVisible()) return;
        // Only when the pointer is still over the widget or one of its children.
        if (widget->rect().contains(widget->mapFromGlobal(QCursor::pos())) || widget->underMouse()) show_for(widget);
    });
}

QString BalloonHelp::set_text(QWidget* widget, const QString& text) {
    if (!m_window) {
        m_window = new QLabel;
        m_window->setObjectName(QStringLiteral("__balloonhelp__"));
        m_window->setTextFormat(Qt::PlainText);
        m_window->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
        m_window->setFrameStyle(QFrame::Panel | QFrame::Raised);
        m_window->setLineWidth(1);
        m_window->setStyleSheet(QStringLiteral("QLabel { background: lightyellow; color: black; "
                                               "border: 1px outset gray; padding: 1px 3px; }"));
    }
    // Clearing the property makes Enter skip the widget (it checks isValid). Removing the filter
    // stops withdraw from running for its events.
    if (text.isEmpty()) {
        widget->setProperty(text_property, QVariant());
        widget->removeEventFilter(this);
        return {};
    }
    widget->setProperty(text_property, text);
    widget->installEventFilter(this);
    return text;
}

bool BalloonHelp::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::Enter:
        // m_enabled is checked only here: a timer already running when it is turned off still
        // fires.
        if (m_enabled && widget && widget->property(text_property).isValid()) {
            m_pending = widget;
            m_timer.start();
        }
        break;
    case QEvent::Leave:
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::Hide:
        // There is only one label and one pending widget, so any of these events on any registered
        // widget hides whatever tooltip is up.
        withdraw();
        break;
    default:
        break;
    }
    // Always false: the widget still gets every event it was sent.
    return false;
}

void BalloonHelp::show_for(QWidget* widget) {
    // The text is passed through shown_text when shown, not when registered.
    m_window->setText(shown_text(widget->property(text_property).toString()));
    m_window->adjustSize();
    QScreen* screen = widget->screen();
    const QRect on_screen(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    m_window->move(balloon_position(on_screen, m_window->size(), screen ? screen->geometry() : QRect()));
    m_window->show();
    m_window->raise();
}

void BalloonHelp::withdraw() {
    m_timer.stop();
    m_pending = nullptr;
    if (m_window) m_window->hide();
}

} // namespace gu
