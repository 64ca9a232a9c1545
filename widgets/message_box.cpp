/*
 * Every box request goes through show, which records it in a process-wide list and then either
 * returns a queued test answer or runs a modal QMessageBox and returns the button pressed. The
 * queue and the list are function-local statics, made on first use and shared by all callers;
 * clear empties both. The four helpers fix only the icon and pass on the buttons.
 */
#include "widgets/message_box.h"

#include "widgets/centring.h"

#include <QQueue>

namespace gu {

namespace {
// First in, first out: answers queued earlier go to the boxes asked for earlier.
QQueue<QMessageBox::StandardButton>& answers() {
    static QQueue<QMessageBox::StandardButton> queue;
    return queue;
}
QList<MessageBox::Shown>& shown_boxes() {
    static QList<MessageBox::Shown> list;
    return list;
}
} // namespace

QMessageBox::StandardButton MessageBox::show(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                             const QString& text, QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton default_button) {
    // Recorded before the queue is checked, so boxes answered from the queue appear in shown()
    // too.
    shown_boxes().push_back(Shown{icon, title, text});
    // A queued answer is returned even when it is not among the offered buttons, e.g. Yes for an
    // information box with only Ok.
    if (!answers().isEmpty()) return answers().dequeue();
    QMessageBox box(icon, title, text, buttons, parent);
    box.setObjectName(QStringLiteral("messageBox"));
    // Boxes show paths and user texts: as written, line breaks kept, never read as markup.
    box.setTextFormat(Qt::PlainText);
    if (default_button != QMessageBox::NoButton) box.setDefaultButton(default_button);
    // Without a parent the box keeps Qt's own placement.
    if (parent) two_center(&box, parent);
    // exec returns the pressed standard button's value as an int, cast back here.
    return QMessageBox::StandardButton(box.exec());
}

QMessageBox::StandardButton MessageBox::information(QWidget* parent, const QString& title, const QString& text) {
    return show(parent, QMessageBox::Information, title, text);
}

QMessageBox::StandardButton MessageBox::warning(QWidget* parent, const QString& title, const QString& text) {
    return show(parent, QMessageBox::Warning, title, text);
}

QMessageBox::StandardButton MessageBox::critical(QWidget* parent, const QString& title, const QString& text) {
    return show(parent, QMessageBox::Critical, title, text);
}

QMessageBox::StandardButton MessageBox::question(QWidget* parent, const QString& title, const QString& text,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton default_button) {
    return show(parent, QMessageBox::Question, title, text, buttons, default_button);
}

void MessageBox::set_next_answer(QMessageBox::StandardButton answer) { answers().enqueue(answer); }
bool MessageBox::has_next_answer() { return !answers().isEmpty(); }
const QList<MessageBox::Shown>& MessageBox::shown() { return shown_boxes(); }

void MessageBox::clear() {
    answers().clear();
    shown_boxes().clear();
}

} // namespace gu
