#pragma once
// Scrollbars for a scrolling widget (text, list, tree): the vertical one by default, each shown
// only while something lies outside the view, neither taking the keyboard focus.

class QAbstractScrollArea;

namespace gu {

void make_scrolled(QAbstractScrollArea* area, bool vertical = true, bool horizontal = false);

} // namespace gu
