#pragma once
// "PIN Code" (pin): the SIM's PIN, sent to the modem when it asks. A secret field: the dialog stores
// it protected. The page declares no defaults; every load starts from an empty PIN and every OK
// stores the field, empty or not.

#include "pages/page_form.h"

namespace dovrel::pages {

class PinPage : public PageForm {
    Q_OBJECT
public:
    explicit PinPage(QWidget* parent = nullptr);
    std::string defaults() const override { return {}; }
};

} // namespace dovrel::pages
