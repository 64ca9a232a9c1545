#pragma once
// "General" (special): reading and deleting read messages, the tray menu, incoming calls, throughput,
// the log's size limit and the encoding of the Store message action's files.

#include "pages/page_form.h"

namespace dovrel::pages {

class SpecialPage : public PageForm {
    Q_OBJECT
public:
    explicit SpecialPage(QWidget* parent = nullptr);
};

} // namespace dovrel::pages
