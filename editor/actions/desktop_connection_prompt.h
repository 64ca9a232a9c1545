#pragma once
// The connection prompt of the desktop programs, behind the "?" connection string of the ODBC layer.
// The service's threads have none, so "?" fails to connect there.

#include "odbc/connection_prompt.h"

#include <optional>
#include <string>

class QWidget;

namespace dovrel::editor {

// odbc::ConnectionPrompt for the desktop: shows the dialog over parent.
class DesktopConnectionPrompt : public odbc::ConnectionPrompt {
public:
    explicit DesktopConnectionPrompt(QWidget* parent) : m_parent(parent) {}
    std::optional<std::string> ask(odbc::PromptMode mode, const odbc::Environment& env) override;

private:
    QWidget* m_parent;
};

// "Connect DB...": a temporary connection through the prompt (mode complete); its completed
// connection string, or nothing when the user cancelled or the connection failed.
std::optional<std::string> prompt_connection_string(QWidget* parent);

} // namespace dovrel::editor
