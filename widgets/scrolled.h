#pragma once
// Scrollbars for a scrolling widget (text, list, tree): the vertical one by default, each shown
// only while something lies outside the view, neither taking the keyboard focus; with the desktop
// look (desktop_look.h) they are 14 pixels wide.

class QAbstractScrollArea;

namespace gu {

void make_scrolled(QAbstractScrollArea* area, bool vertical = true, bool horizontal = false);

} // namespace gu
