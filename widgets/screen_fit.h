#pragma once
// Keeping a window on the screen. A window placed beside or over another would otherwise open partly
// past the edge of a small screen; it is shifted just enough to lie within the screen's usable area
// (without panels and docks). A window larger than that area keeps its top-left corner in it.

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace gu {

// Top-left corner for a window frame of `frame` wanted at `frame.topLeft()`, within `available`.
QPoint fitted_position(const QRect& frame, const QRect& available);

// The size of the window's frame once shown: its frame when it is on the screen, otherwise the size
// its layout asks for.
QSize planned_frame_size(QWidget* window);

// Moves the top-level window's frame to `top_left`, or as near as it can while staying within the
// usable area of the screen at that place.
void move_on_screen(QWidget* window, const QPoint& top_left);

} // namespace gu
