/*
 * Gets a connection string from the user through a modal dialog, then tests it with a temporary
 * connection before returning it. prompt_connection_string takes the thread's default ODBC
 * environment and has DesktopConnectionPrompt::ask show the dialog with the login time-out. It
 * then waits on connect_while_waiting and turns the completed string into one that can connect
 * again. A missing environment, a cancel, a refusal or an empty result each give nothing.
 */
#include "editor/actions/desktop_connection_prompt.h"

#include "editor/actions/connection_prompt_dialog.h"
#include "editor/actions/connection_string.h"
#include "editor/actions/connection_wait.h"

namespace dovrel::editor {

std::optional<std::string> DesktopConnectionPrompt::ask(odbc::PromptMode, const odbc::Environment& env) {
    ConnectionPromptDialog dialog(env, m_parent);
    dialog.set_login_timeout(m_login_timeout_seconds);
    // Any result other than Accepted counts as a cancel, including closing the window.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.connection_string();
}

std::optional<std::string> prompt_connection_string(QWidget* parent, int login_timeout_seconds) {
    auto environment = odbc::Environment::thread_default();
    if (!environment) return std::nullopt;
    DesktopConnectionPrompt prompt(parent, login_timeout_seconds);
    auto chosen = prompt.ask(odbc::PromptMode::complete, **environment);
    if (!chosen) return std::nullopt;
    // The temporary connection is made, completed and ended off the window thread.
    auto completed = connect_while_waiting(parent, *chosen, login_timeout_seconds);
    if (!completed || !*completed) return std::nullopt; // cancelled or refused: shown nowhere, by design
    // An empty completed string is treated like a refusal, so no string is built from it.
    if ((*completed)->empty()) return std::nullopt;
    return reconnectable_connection_string(*chosen, **completed);
}

} // namespace dovrel::editor
