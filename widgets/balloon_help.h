#pragma once
// Tooltips: half a second after the pointer enters a registered widget, a light yellow label
// shows 5 pixels below it (above it when it would pass the bottom of the screen), centred on it
// and kept inside the screen. Leaving, a key or a mouse button withdraws it.

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>

class QLabel;
class QWidget;

namespace gu {

// Registers a widget's tooltip (an empty text removes it); returns the registered text.
QString balloon_help(QWidget* widget, const QString& text);
// The registered tooltip text of a widget, empty when none.
QString balloon_text(const QWidget* widget);

// Where the tooltip's top-left corner goes for a widget and a tooltip size on a screen.
QPoint balloon_position(const QRect& widget_on_screen, const QSize& tip, const QRect& screen);

class BalloonHelp : public QObject {
    Q_OBJECT
public:
    static BalloonHelp& instance();
    static constexpr int delay_ms = 500;

    QString set_text(QWidget* widget, const QString& text);
    QLabel* window() const { return m_window; }  // nullptr before the first registration
    bool is_pending() const { return m_timer.isActive(); }
    void set_enabled(bool enabled) { m_enabled = enabled; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    BalloonHelp();
    void show_for(QWidget* widget);
    void withdraw();

    QLabel* m_window = nullptr;
    QTimer m_timer;
    QPointer<QWidget> m_pending;
    bool m_enabled = true;
};

} // namespace gu
