#pragma once
// The look of the desktop windows on X11, applied once before the first window is built: entries
// and text fields white with a dark blue selection in white letters, and the style of look_style.h;
// and the feel of their keys: Alt with a letter never types it (alt_letter_guard.h).

#include <QPalette>

namespace gu {

// The selection colours of entries and text fields.
inline const QColor selection_background{0x00, 0x00, 0x8b};  // "darkblue"
inline const QColor selection_foreground{Qt::white};

// The palette of entries and text fields made from the one they would have.
QPalette entry_palette(QPalette palette);

// Sets the style, the entry palettes and the Alt-letter guard for the whole application; later
// calls do nothing.
void install_desktop_look();

} // namespace gu
