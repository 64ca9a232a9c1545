#pragma once
// The About box: the picture, the program's version and a thank-you line, and OK.

#include <QDialog>

namespace dovrel::editor {

class AboutBox : public QDialog {
    Q_OBJECT
public:
    explicit AboutBox(QWidget* parent);
};

} // namespace dovrel::editor
