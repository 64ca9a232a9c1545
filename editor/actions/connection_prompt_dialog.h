#pragma once
// The database connection prompt of the editor: a data source or a driver from the driver
// manager's lists, the usual attributes, the connection string it makes (password hidden), and a
// test connection that shows the driver's diagnostics. The password is never logged or printed.

#include "editor/actions/connection_wait.h"
#include "odbc/environment.h"

#include <QDialog>

#include <optional>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;

namespace dovrel::editor {

class ConnectionPromptDialog : public QDialog {
    Q_OBJECT
public:
    ConnectionPromptDialog(const odbc::Environment& environment, QWidget* parent = nullptr);

    std::string connection_string() const;
    // Tries the connection string; shows and returns the outcome ("Connection succeeded." or the
    // driver's diagnostics), nothing when the user cancelled the wait.
    QString test_connection();
    // How long a test connection may take to log in, in seconds (0: the driver's own).
    void set_login_timeout(int seconds) { m_login_timeout_seconds = seconds; }

private:
    void refresh();

    QRadioButton* m_use_data_source;
    QComboBox* m_data_sources;
    QComboBox* m_drivers;
    QLineEdit* m_database;
    QLineEdit* m_server;
    QLineEdit* m_port;
    QLineEdit* m_user;
    QLineEdit* m_password;
    QLineEdit* m_other;
    QPlainTextEdit* m_preview;
    QLabel* m_outcome;
    int m_login_timeout_seconds = kPromptLoginTimeoutSeconds;
};

} // namespace dovrel::editor
