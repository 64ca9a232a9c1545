#include "editor/actions/desktop_connection_prompt.h"

#include "editor/actions/connection_prompt_dialog.h"
#include "odbc/connection.h"

#include <QPointer>

namespace dovrel::editor {

std::optional<std::string> DesktopConnectionPrompt::ask(odbc::PromptMode, const odbc::Environment& env) {
    ConnectionPromptDialog dialog(env, m_parent);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.connection_string();
}

std::optional<std::string> prompt_connection_string(QWidget* parent) {
    DesktopConnectionPrompt prompt(parent);
    auto options = odbc::ConnectOptions::from_string("?");
    options.prompt = odbc::PromptMode::complete;
    options.prompter = &prompt;
    auto connection = odbc::Connection::connect(std::move(options));
    if (!connection) return std::nullopt; // cancelled or refused: shown nowhere, by design
    std::string completed = (*connection)->connection_string();
    return completed; // the temporary connection ends here
}

} // namespace dovrel::editor
