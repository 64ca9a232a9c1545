/*
 * Works out where a centred window goes and moves it there. two_center gathers the window's
 * planned frame size, the parent's top-level frame when it has a place on screen, and the screen's
 * geometry. centred_position does the arithmetic.
 */
#include "widgets/centring.h"

#include "widgets/screen_fit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace gu {

QPoint centred_position(const QSize& window, const std::optional<QRect>& parent_frame, const QRect& screen) {
    int x = 0;
    int y = 0;
    if (parent_frame) {
        x = parent_frame->left() + parent_frame->width() / 2 - window.width() / 2;
        // Parent frame (100,100) 800x600 and window 400x300 give x = 100+400-200 = 300 and y =
        // 100+300-150+50 = 300.
        y = parent_frame->top() + parent_frame->height() / 2 - window.height() / 2 + 50;
    } else {
        x = screen.left() + screen.width() / 2 - window.width() / 2;
        y = screen.top() + screen.height() / 2 - window.height() / 2;
    }
    // Only the left and top are clamped here; a window past the right or bottom edge keeps its
    // place.
    return {std::max(x, 0), std::max(y, 0)};
}

void two_center(QWidget* window, QWidget* parent) {
    const QSize size = planned_frame_size(window);
    std::optional<QRect> frame;
    // A parent window neither shown nor placed yet (a box at start-up, before the main window) has no
    // place on the screen.
    QWidget* top = parent ? parent->window() : nullptr;
    if (top && (top->isVisible() || top->testAttribute(Qt::WA_Moved))) {
        // For a top-level widget pos() is the frame's top-left, so this rect covers the whole
        // frame.
        frame = QRect(top->pos(), top->frameGeometry().size());
    }
    // The screen comes from the parent widget itself; without a parent, from the primary screen.
    QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    move_on_screen(window, centred_position(size, frame, screen ? screen->geometry() : QRect()));
}

} // namespace gu
