#pragma once
// Message boxes through one door, so that tests can answer them: with an answer queued by
// set_next_answer the box is not opened and that answer is returned at once. Every box asked
// for, opened or answered, is recorded for tests to read.

#include <QList>
#include <QMessageBox>
#include <QString>

namespace gu {

class MessageBox {
public:
    struct Shown {
        QMessageBox::Icon icon;
        QString title;
        QString text;
    };

    static QMessageBox::StandardButton show(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                            const QString& text,
                                            QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                            QMessageBox::StandardButton default_button = QMessageBox::NoButton);
    static QMessageBox::StandardButton information(QWidget* parent, const QString& title, const QString& text);
    static QMessageBox::StandardButton warning(QWidget* parent, const QString& title, const QString& text);
    static QMessageBox::StandardButton critical(QWidget* parent, const QString& title, const QString& text);
    static QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                                QMessageBox::StandardButtons buttons = QMessageBox::Yes |
                                                                                       QMessageBox::No,
                                                QMessageBox::StandardButton default_button = QMessageBox::NoButton);

    // For tests: the next boxes return these answers, in order, without opening.
    static void set_next_answer(QMessageBox::StandardButton answer);
    static bool has_next_answer();
    static const QList<Shown>& shown();
    static void clear();  // forgets queued answers and recorded boxes
};

} // namespace gu
