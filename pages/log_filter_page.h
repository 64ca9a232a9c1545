#pragma once
// "Log Suppression" (y0logfilt): glob patterns, one a line, for log lines the service leaves out of
// its log (matched against "<TOPIC> message").

#include "pages/page_form.h"

class QPlainTextEdit;

namespace dovrel::pages {

class LogFilterPage : public PageForm {
    Q_OBJECT
public:
    explicit LogFilterPage(QWidget* parent = nullptr);

private:
    QPlainTextEdit* m_patterns;
};

} // namespace dovrel::pages
