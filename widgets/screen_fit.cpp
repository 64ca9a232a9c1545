/*
 * Finds where a top-level window should go so its frame stays within a screen's available
 * geometry. The frame size comes from the shown frame or, before the first show, from the layout's
 * size hint; the screen is looked up at the wanted rectangle.
 */
#include "widgets/screen_fit.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace gu {

QPoint fitted_position(const QRect& frame, const QRect& available) {
    if (!available.isValid()) return frame.topLeft();
    // The right and bottom edges first, so that the left and top edges win on a window too large.
    const int x = std::max(std::min(frame.left(), available.left() + available.width() - frame.width()), available.left());
    const int y = std::max(std::min(frame.top(), available.top() + available.height() - frame.height()), available.top());
    return {x, y};
}

QSize planned_frame_size(QWidget* window) {
    if (window->isVisible()) return window->frameGeometry().size();
    // Polishing and activating the layout first let sizeHint include the style and contents before
    // the window is shown.
    window->ensurePolished();
    if (QLayout* layout = window->layout()) layout->activate();
    return window->size().expandedTo(window->sizeHint());
}

void move_on_screen(QWidget* window, const QPoint& top_left) {
    const QRect wanted(top_left, planned_frame_size(window));
    // The search goes from the centre to the corner to the window's current screen; with none
    // found, the position is used as given.
    QScreen* screen = QGuiApplication::screenAt(wanted.center());
    if (!screen) screen = QGuiApplication::screenAt(top_left);
    if (!screen) screen = window->screen();
    window->move(screen ? fitted_position(wanted, screen->availableGeometry()) : top_left);
}

} // namespace gu
