/*
 * Sets the scrollbar policies, keeps both bars out of the focus chain, marks them with LookStyle's
 * property for their width and gives the area a one-pixel sunken panel frame.
 */
#include "widgets/scrolled.h"

#include "widgets/look_style.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

namespace gu {

void make_scrolled(QAbstractScrollArea* area, bool vertical, bool horizontal) {
    area->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    area->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // Both bars are marked even when one is switched off, so turning it on later needs no second
    // call.
    for (QScrollBar* bar : {area->verticalScrollBar(), area->horizontalScrollBar()}) {
        bar->setFocusPolicy(Qt::NoFocus);
        bar->setProperty(LookStyle::scrolled_bar_property, true);  // the desktop look makes it narrower
    }
    area->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    area->setLineWidth(1);
}

} // namespace gu
