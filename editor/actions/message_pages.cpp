// The pages of the types that store or send the message: Store message, Send message, Send mail.

#include "editor/actions/action_page.h"
#include "editor/actions/insertion_menu.h"
#include "editor/actions/page_widgets.h"
#include "editor/actions/pages.h"
#include "editor/actions/return_key_filter.h"
#include "editor/actions/text_highlighting.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace dovrel::editor {

// Store page: a file name with a Browse button beside it and a log entry format below it; both
// fields get the variables menu.
void build_store_page(ActionPage& page) {
    auto* grid = new QGridLayout(&page);
    // bind returns the field it ties to the key, so the same pointer is then placed into the grid
    // and given the menu.
    auto* file = page.bind("filename", entry_field("filenameEdit"));
    auto* browse = new QPushButton(QObject::tr("&Browse..."));
    browse->setObjectName("browseButton");
    auto* format = page.bind("logformat", entry_field("logformatEdit"));
    grid->addWidget(field_label("&File name: ", file), 0, 0);
    grid->addWidget(file, 0, 1);
    grid->addWidget(browse, 0, 2);
    grid->addWidget(field_label("&Log entry format: ", format), 1, 0);
    grid->addWidget(format, 1, 1, 1, 2);
    grid->setColumnStretch(1, 1);
    // The empty third row takes the spare height, which keeps both fields at the top.
    grid->setRowStretch(2, 1);
    page.menu().enable(file);
    page.menu().enable(format);
    // The lambda captures page by reference, but page is the connection's context, so the lambda
    // never runs after the page is gone.
    QObject::connect(browse, &QPushButton::clicked, &page, [&page, file] {
        // The save dialog starts in the folder of the current name (the working folder when empty).
        QString current = file->text();
        QString start = current.isEmpty() ? QDir::currentPath() : QFileInfo(current).absolutePath();
        QString chosen = page.services().choose_save_file(&page, start);
        // An empty result, meaning the dialog was cancelled, leaves the name unchanged; a chosen
        // name is shown with the platform's separators.
        if (!chosen.isEmpty()) file->setText(QDir::toNativeSeparators(chosen));
    });
}

// Send-message page: the message text, the recipient, the service centre address and the flash
// option.
void build_rcpt_page(ActionPage& page) {
    auto* grid = new QGridLayout(&page);
    auto* text = page.bind("msg", text_field("msgText", 5, 40));
    apply_highlighting(text, HighlightList::plain);
    // The filter is parented to the text field, so it lives as long as the field does; a bare
    // Return there emits ok_requested.
    new ReturnKeyFilter(text, [&page] { Q_EMIT page.ok_requested(); });
    auto* to = page.bind("send_to", entry_field("sendToEdit"));
    auto* via = page.bind("send_via", entry_field("sendViaEdit"));
    // The flash check button gets no insertion menu; only the three text fields below get one.
    auto* flash = page.bind("flash", check_field("flashCheck", "Send &Flash SMS"));
    grid->addWidget(field_label("&Message text:", text), 0, 0, 1, 2);
    grid->addWidget(text, 1, 0, 1, 2);
    grid->addWidget(field_label("&Send to:", to), 2, 0);
    grid->addWidget(to, 2, 1);
    grid->addWidget(field_label("Service &Center Address for sending SMS (if needed): ", via), 3, 0);
    grid->addWidget(via, 3, 1);
    grid->addWidget(flash, 4, 0, 1, 2);
    // Row 1, which holds the message text, takes all the spare height.
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(1, 1);
    for (QWidget* field : {static_cast<QWidget*>(text), static_cast<QWidget*>(to), static_cast<QWidget*>(via)}) {
        page.menu().enable(field);
    }
}

// Mail page: server, user, port and password in a two-by-two grid, then from, subject, to and bcc,
// then the body.
void build_sendmail_page(ActionPage& page) {
    auto* grid = new QGridLayout(&page);
    auto* host = page.bind("smtphost", entry_field("smtphostEdit"));
    auto* user = page.bind("username", entry_field("usernameEdit"));
    auto* port = page.bind("smtpport", entry_field("smtpportEdit"));
    auto* password = page.bind("password", entry_field("passwordEdit"));
    password->setEchoMode(QLineEdit::Password);
    password->setStyleSheet("QLineEdit { lineedit-password-character: 42; }"); // every character as "*"
    // The mail password never leaves the field through the clipboard.
    password->setContextMenuPolicy(Qt::PreventContextMenu);
    // Two fields a row, a sunken line, one field a row, another line, then the body.
    grid->addWidget(field_label("&SMTP server:", host), 0, 0);
    grid->addWidget(host, 0, 1);
    grid->addWidget(field_label("&User name:", user), 0, 2);
    grid->addWidget(user, 0, 3);
    grid->addWidget(field_label("&Port number:", port), 1, 0);
    grid->addWidget(port, 1, 1);
    grid->addWidget(field_label("Pass&word:", password), 1, 2);
    grid->addWidget(password, 1, 3);
    grid->addWidget(separator_line(QFrame::Sunken), 2, 0, 1, 4);
    // row counts down from here: the four address rows take rows 3 to 6, the second line row 7,
    // the body label row 8 and the body row 9.
    int row = 3;
    for (auto [key, label] : {std::pair{"from", "&From:"}, std::pair{"subj", "S&ubject:"}, std::pair{"to", "T&o:"},
                              std::pair{"bcc", "&Bcc:"}}) {
        // The object name follows the key, so subj gives subjEdit.
        auto* field = page.bind(key, entry_field(QString(key) + "Edit"));
        grid->addWidget(field_label(label, field), row, 0);
        grid->addWidget(field, row, 1, 1, 3);
        page.menu().enable(field);
        ++row;
    }
    grid->addWidget(separator_line(QFrame::Sunken), row++, 0, 1, 4);
    auto* body = page.bind("body", text_field("bodyText", 5));
    apply_highlighting(body, HighlightList::plain);
    grid->addWidget(field_label("&Message body", body), row++, 0, 1, 4);
    grid->addWidget(body, row, 0, 1, 4);
    grid->setRowStretch(row, 1);
    // Columns 1 and 3 hold the fields and share the extra width; the label columns keep their
    // size.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    page.menu().enable(user);
    // The password field can still take variables, because the insertion menu opens on a
    // right-button release or a key, not as a context menu.
    page.menu().enable(password);
    page.menu().enable(body);
}

} // namespace dovrel::editor
