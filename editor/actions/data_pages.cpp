// The pages of the types that reach a database, a program or a web address: Execute SQL query,
// Run program, HTTP query.

#include "editor/actions/action_page.h"
#include "editor/actions/insertion_menu.h"
#include "editor/actions/page_widgets.h"
#include "editor/actions/pages.h"
#include "editor/actions/return_key_filter.h"
#include "editor/actions/text_highlighting.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

namespace dovrel::editor {

void build_sql_page(ActionPage& page) {
    auto* grid = new QGridLayout(&page);
    auto* connect = new QPushButton(QObject::tr("&Connect DB..."));
    connect->setObjectName("connectDbButton");
    connect->setMinimumWidth(connect->fontMetrics().averageCharWidth() * 12 + 16);
    // The connection field is registered with the page, not bound, because it holds the rule
    // file's connection string rather than a key of the record.
    auto* connection = entry_field("connectionEdit", 40);
    connection->setStyleSheet("QLineEdit { background: #ffffe0; }");
    page.set_connection_field(connection);
    auto* query = page.bind("query", text_field("queryText", 5, 40));
    apply_highlighting(query, HighlightList::sql);
    // Return in the multi-line query emits the page's ok_requested signal, the same path as Return
    // in the other text fields.
    new ReturnKeyFilter(query, [&page] { Q_EMIT page.ok_requested(); });
    auto* format = page.bind("result_fmt", list_field("resultFormatList",
                                                      {"The number of updated rows", "One selected record",
                                                       "One-column result (as a list)"},
                                                      false, 25));
    auto* store = page.bind("store_result", entry_field("storeResultEdit"));
    grid->addWidget(connect, 0, 0);
    grid->addWidget(connection, 0, 1);
    grid->addWidget(query, 1, 0, 1, 2);
    grid->addWidget(field_label("&Expected result format:", format), 2, 0);
    grid->addWidget(format, 2, 1, Qt::AlignLeft);
    grid->addWidget(field_label("&Store the query result to variable(s):", store), 3, 0);
    grid->addWidget(store, 3, 1);
    // Row 1, the query, and column 1 take the spare space, so the query grows with the dialog.
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(1, 1);
    page.menu().enable(query);
    QObject::connect(connect, &QPushButton::clicked, &page, [&page, connection] {
        // Whatever goes wrong (cancelled, refused) leaves the field as it was; the focus goes back.
        QPointer<QWidget> focused = QApplication::focusWidget();
        // Only a non-empty string replaces the connection; an empty optional or an empty text
        // leaves it as it was. The focus widget is captured before the modal prompt opens, and
        // QPointer covers its deletion while the prompt is up.
        if (auto made = page.services().connect_database(&page); made && !made->empty()) {
            connection->setText(QString::fromStdString(*made));
        }
        if (focused) focused->setFocus(Qt::OtherFocusReason);
    });
}

// Binds cmdline and store_result. The note beside the store field says that filling it makes the
// action wait for completion, and only the command line gets the insertion menu.
void build_exec_page(ActionPage& page) {
    auto* grid = new QGridLayout(&page);
    auto* command = page.bind("cmdline", entry_field("cmdlineEdit"));
    auto* store = page.bind("store_result", entry_field("storeResultEdit"));
    grid->addWidget(field_label("&Command line: ", command), 0, 0);
    grid->addWidget(command, 0, 1, 1, 2);
    grid->addWidget(field_label("&Store output to variable: ", store), 1, 0);
    grid->addWidget(store, 1, 1);
    grid->addWidget(new QLabel("(Fill this to wait for completion)"), 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(2, 1);
    page.menu().enable(command);
}

// Binds the method, the URL, ten name/value pairs under paramname0..9 and paramvalue0..9, and
// save. The pairs fill rows 3 to 12, so the closing separator sits at row 13 and the save row at
// 14; changing the pair count means moving these rows.
void build_http_page(ActionPage& page) {
    auto* grid = new QGridLayout(&page);
    auto* method = page.bind("method", list_field("methodList", {"GET", "POST"}, false, 6));
    auto* url = page.bind("url", entry_field("urlEdit"));
    auto* top = new QHBoxLayout;
    top->addWidget(field_label("&Method:", method));
    top->addWidget(method);
    top->addWidget(field_label("&URL:", url));
    top->addWidget(url, 1);
    grid->addLayout(top, 0, 0, 1, 3);
    grid->addWidget(new QLabel("Form parameters"), 1, 0, 1, 3);
    grid->addWidget(separator_line(QFrame::Sunken), 2, 0, 1, 3);
    for (int i = 0; i < 10; ++i) {
        auto n = QString::number(i);
        auto* name = page.bind("paramname" + n.toStdString(), entry_field("paramname" + n + "Edit", 12));
        auto* value = page.bind("paramvalue" + n.toStdString(), entry_field("paramvalue" + n + "Edit"));
        grid->addWidget(name, 3 + i, 0);
        grid->addWidget(new QLabel("="), 3 + i, 1);
        grid->addWidget(value, 3 + i, 2);
        // Each pair's name and value take the insertion menu, as does the URL; the method list and
        // the save field do not.
        page.menu().enable(name);
        page.menu().enable(value);
    }
    grid->addWidget(separator_line(QFrame::Sunken), 13, 0, 1, 3);
    auto* save = page.bind("save", entry_field("saveEdit"));
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(field_label("&Save received data to variable:", save));
    bottom->addWidget(save, 1);
    grid->addLayout(bottom, 14, 0, 1, 3);
    grid->setColumnStretch(2, 1);
    // Row 15 is empty and takes the spare height, which keeps the fields packed at the top.
    grid->setRowStretch(15, 1);
    page.menu().enable(url);
}

} // namespace dovrel::editor
