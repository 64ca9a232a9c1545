#pragma once
// The two small dialogs that test a running desktop service without a real message: a header text,
// two rows of a label and an entry, OK (the default) and Cancel. What OK sends is the caller's.

#include <QDialog>

#include <string>

class QLineEdit;

namespace dovrel::editor {

class TestMessageDialog : public QDialog {
    Q_OBJECT
public:
    struct Texts {
        QString title;
        QString header;
        QString first_label, second_label;
        QString help_topic;
    };
    TestMessageDialog(const Texts& texts, const std::string& first, const std::string& second, QWidget* parent);

    std::string first() const;
    std::string second() const;

Q_SIGNALS:
    void help_requested(const QString& topic);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_help_topic;
    QLineEdit* m_first;
    QLineEdit* m_second;
};

} // namespace dovrel::editor
