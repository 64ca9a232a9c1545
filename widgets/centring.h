#pragma once
// Centring a window: over its parent's top-level window, 50 pixels below the centre; without a
// parent, or while the parent's window is neither shown nor placed yet, on the screen. A negative coordinate becomes 0, and the window stays within the screen's
// usable area.

#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

class QWidget;

namespace gu {

QPoint centred_position(const QSize& window, const std::optional<QRect>& parent_frame, const QRect& screen);

// Moves the window (not yet shown or shown) to its centred place; the caller shows it.
void two_center(QWidget* window, QWidget* parent = nullptr);

} // namespace gu
