#pragma once
// A tooltip of plain text never wraps: a path with a 255-character name is one line wider than the
// screen and runs off its edge. The text is cut into lines no wider than a width in the tooltip's
// font, after a "/" where one fits, else between any two characters; the lines, read together, are
// the text.

#include <QString>

class QWidget;

namespace gu {

QString wrapped_tip(const QString& text, int max_width);

// The widest tooltip line that sits well within the screen of the widget (half its usable width).
int tip_width_for(const QWidget* widget);

} // namespace gu
