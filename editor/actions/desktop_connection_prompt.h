#pragma once
// The connection prompt of the desktop programs, behind the "?" connection string of the ODBC layer.
// The service's threads have none, so "?" fails to connect there.

#include "editor/actions/connection_wait.h"
#include "odbc/connection_prompt.h"

#include <optional>
#include <string>

class QWidget;

namespace dovrel::editor {

// odbc::ConnectionPrompt for the desktop: shows the dialog over parent.
class DesktopConnectionPrompt : public odbc::ConnectionPrompt {
public:
    explicit DesktopConnectionPrompt(QWidget* parent, int login_timeout_seconds = kPromptLoginTimeoutSeconds)
        : m_parent(parent), m_login_timeout_seconds(login_timeout_seconds) {}
    std::optional<std::string> ask(odbc::PromptMode mode, const odbc::Environment& env) override;

private:
    QWidget* m_parent;
    int m_login_timeout_seconds;
};

// "Connect DB...": a temporary connection through the prompt (mode complete), limited by the login
// time-out; its completed connection string, made able to connect again, or nothing when the user
// cancelled the prompt or the wait, or the connection failed.
std::optional<std::string> prompt_connection_string(QWidget* parent,
                                                    int login_timeout_seconds = kPromptLoginTimeoutSeconds);

} // namespace dovrel::editor
