#include "widgets/scrolled.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

namespace gu {

void make_scrolled(QAbstractScrollArea* area, bool vertical, bool horizontal) {
    area->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    area->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    area->verticalScrollBar()->setFocusPolicy(Qt::NoFocus);
    area->horizontalScrollBar()->setFocusPolicy(Qt::NoFocus);
    area->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    area->setLineWidth(1);
}

} // namespace gu
