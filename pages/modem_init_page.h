#pragma once
// "Modem Init" (modeminit): five further initialisation commands init1..init5 that the modem
// thread sends in order during the modem's initialisation (a leading "AT" removed, empty ones skipped).

#include "pages/page_form.h"

namespace dovrel::pages {

class ModemInitPage : public PageForm {
    Q_OBJECT
public:
    explicit ModemInitPage(QWidget* parent = nullptr);
};

} // namespace dovrel::pages
