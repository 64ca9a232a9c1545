#pragma once
// A plain label that shows the status-bar text (QStatusBar would bring its own text back).

#include <QLabel>

namespace gu {

class StatusLabel : public QLabel {
    Q_OBJECT
public:
    explicit StatusLabel(QWidget* parent = nullptr);
};

} // namespace gu
