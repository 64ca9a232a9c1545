/*
 * Lets the user pick an ODBC data source or a driver, fill in the usual attributes, and see the
 * resulting connection string with its password masked. Every change to a field, list or radio
 * button calls refresh, which rebuilds the string through connection_string and puts it in a
 * preview that sizes itself to fit. Test connection hands the same string to connect_while_waiting
 * and shows the outcome below the form. The string given to callers is rebuilt from the fields on
 * each call, not read from the preview.
 */
#include "editor/actions/connection_prompt_dialog.h"

#include "editor/actions/connection_string.h"
#include "editor/actions/connection_wait.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>

#include <algorithm>
#include <cmath>

namespace dovrel::editor {

namespace {

// A connection string has few blanks to wrap at: the preview wraps anywhere and grows to as many
// lines as the string needs, so that a long one is read whole rather than cut off.
class ConnectionPreview : public QPlainTextEdit {
public:
    // The preview cannot take focus, so Tab skips it, but mouse selection still lets the user copy
    // the text. fit runs at construction and on every text change, so the height follows the
    // string.
    ConnectionPreview() {
        setReadOnly(true);
        setFocusPolicy(Qt::NoFocus);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        setWordWrapMode(QTextOption::WrapAnywhere);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFrameShape(QFrame::NoFrame);
        viewport()->setAutoFillBackground(false);
        connect(this, &QPlainTextEdit::textChanged, this, &ConnectionPreview::fit);
        fit();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QPlainTextEdit::resizeEvent(event);
        fit();
    }

private:
    void fit() {
        // The text's own layout at the present width: one string, one block.
        const QTextBlock block = document()->firstBlock();
        // The block's height is measured at the current width with WrapAnywhere, so it counts the
        // wrapped lines. The floor of two line spacings keeps a short or empty string from
        // shrinking the box to one line. The height is set only when it differs, which stops the
        // resize from calling fit over and over.
        const qreal text_height = document()->documentLayout()->blockBoundingRect(block).height();
        const int height = std::max(static_cast<int>(std::ceil(text_height)), 2 * fontMetrics().lineSpacing()) +
                           2 * static_cast<int>(document()->documentMargin()) + contentsMargins().top() +
                           contentsMargins().bottom();
        if (height != this->height()) setFixedHeight(height);
    }
};

QLineEdit* attribute_field(const QString& name) {
    auto* field = new QLineEdit;
    field->setObjectName(name);
    return field;
}

} // namespace

ConnectionPromptDialog::ConnectionPromptDialog(const odbc::Environment& environment, QWidget* parent)
    : QDialog(parent) {
    setObjectName("connectionPromptDialog");
    setWindowTitle(tr("Select Data Source"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);

    m_use_data_source = new QRadioButton(tr("&Data source:"));
    m_use_data_source->setObjectName("dataSourceRadio");
    auto* use_driver = new QRadioButton(tr("D&river:"));
    use_driver->setObjectName("driverRadio");
    m_data_sources = new QComboBox;
    m_data_sources->setObjectName("dataSourceList");
    m_drivers = new QComboBox;
    m_drivers->setObjectName("driverList");
    // A failed listing just leaves the list empty. Each data-source row shows "name (description)"
    // but carries the bare name as item data, and connection_string reads that data.
    if (auto sources = environment.data_sources()) {
        for (const auto& source : *sources) {
            m_data_sources->addItem(QString::fromStdString(source.name + (source.description.empty() ? "" : " (" + source.description + ")")),
                                    QString::fromStdString(source.name));
        }
    }
    if (auto drivers = environment.drivers()) {
        for (const auto& driver : *drivers) m_drivers->addItem(QString::fromStdString(driver.description));
    }
    form->addRow(m_use_data_source, m_data_sources);
    form->addRow(use_driver, m_drivers);
    (m_data_sources->count() > 0 ? m_use_data_source : use_driver)->setChecked(true);

    m_database = attribute_field("databaseEdit");
    m_server = attribute_field("serverEdit");
    m_port = attribute_field("portEdit");
    m_user = attribute_field("userEdit");
    m_password = attribute_field("passwordEdit");
    m_password->setEchoMode(QLineEdit::Password);
    m_other = attribute_field("otherEdit");
    m_other->setPlaceholderText("KEYWORD=value;...");
    form->addRow(tr("Data&base:"), m_database);
    form->addRow(tr("&Server:"), m_server);
    form->addRow(tr("P&ort:"), m_port);
    form->addRow(tr("&User:"), m_user);
    form->addRow(tr("&Password:"), m_password);
    form->addRow(tr("Other &attributes:"), m_other);

    m_preview = new ConnectionPreview;
    m_preview->setObjectName("connectionPreview");
    form->addRow(tr("Connection string:"), m_preview);
    m_outcome = new QLabel;
    m_outcome->setObjectName("testOutcome");
    m_outcome->setWordWrap(true);
    m_outcome->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_outcome);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    auto* test = buttons->addButton(tr("&Test connection"), QDialogButtonBox::ActionRole);
    test->setObjectName("testButton");
    buttons->button(QDialogButtonBox::Ok)->setObjectName("okButton");
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(test, &QPushButton::clicked, this, [this] { test_connection(); });

    for (QLineEdit* field : {m_database, m_server, m_port, m_user, m_password, m_other}) {
        connect(field, &QLineEdit::textChanged, this, &ConnectionPromptDialog::refresh);
    }
    // Only the data-source radio is watched: the two radios are exclusive, so toggling either one
    // fires its toggled signal.
    for (QComboBox* list : {m_data_sources, m_drivers}) {
        connect(list, &QComboBox::currentIndexChanged, this, &ConnectionPromptDialog::refresh);
    }
    connect(m_use_data_source, &QRadioButton::toggled, this, &ConnectionPromptDialog::refresh);
    // This first call makes the enabled states and the preview match the initial radio choice.
    refresh();
}

std::string ConnectionPromptDialog::connection_string() const {
    ConnectionChoice choice;
    choice.use_data_source = m_use_data_source->isChecked();
    choice.data_source = m_data_sources->currentData().toString().toStdString();
    choice.driver = m_drivers->currentText().toStdString();
    // In data-source form the database, server and port are left out, and their fields are
    // disabled to match. User and password go in both forms, and build_connection_string drops
    // empty values. Example: driver "X", database "d" and everything else empty give
    // "DRIVER={X};DATABASE=d".
    const bool driver_form = !choice.use_data_source;
    if (driver_form) {
        choice.attributes.emplace_back("DATABASE", m_database->text().toStdString());
        choice.attributes.emplace_back("SERVER", m_server->text().toStdString());
        choice.attributes.emplace_back("PORT", m_port->text().toStdString());
    }
    choice.attributes.emplace_back("UID", m_user->text().toStdString());
    choice.attributes.emplace_back("PWD", m_password->text().toStdString());
    std::string text = build_connection_string(choice);
    // Further attributes are the user's own text, in connection-string form already.
    QString other = m_other->text().trimmed();
    // The text is trimmed first, so blanks alone add no empty ";" piece.
    if (!other.isEmpty()) text += ";" + other.toStdString();
    return text;
}

void ConnectionPromptDialog::refresh() {
    m_data_sources->setEnabled(m_use_data_source->isChecked());
    m_drivers->setEnabled(!m_use_data_source->isChecked());
    for (QLineEdit* field : {m_database, m_server, m_port}) field->setEnabled(!m_use_data_source->isChecked());
    m_preview->setPlainText(QString::fromStdString(masked_connection_string(connection_string())));
}

QString ConnectionPromptDialog::test_connection() {
    auto connected = connect_while_waiting(this, connection_string(), m_login_timeout_seconds);
    QString outcome;
    // An empty optional means the wait was cancelled; the label is then cleared and an empty text
    // returned.
    if (connected) outcome = *connected ? tr("Connection succeeded.") : QString::fromStdString(connected->error());
    m_outcome->setText(outcome);
    return outcome;
}

} // namespace dovrel::editor
