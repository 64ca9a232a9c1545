#pragma once
// The service panel's commands on the selected port's service: installing the edited rules,
// start, stop and autostart, each behind the port's password check. Failures are shown in boxes
// over the panel's main window; the panel shows the outcome.

#include "panel/panel_registry.h"

#include <QString>

#include <functional>
#include <string>

class QWidget;

namespace dovrel::panel {

class EditorLink;
class PasswordCheck;
class ServiceControl;

// What the flow asks of the panel that shows it.
struct FlowView {
    std::function<PanelSelection()> selection;
    std::function<bool()> is_running;  // asks the service manager and shows the autostart state
    std::function<void()> show_status;
    std::function<QWidget*()> box_parent;
};

enum class ServiceRequest {
    refused,     // the password check refused
    already_so,  // the service already runs (start) or is already stopped (stop)
    sent,        // asked of the service manager; the outcome shows later
};

class ServiceFlow {
public:
    ServiceFlow(ServiceControl& control, PasswordCheck& password, EditorLink& editor, FlowView view)
        : m_control(control), m_password(password), m_editor(editor), m_view(std::move(view)) {}

    bool check_password();
    // Saves the edited rules when needed, then installs them for the port; true when installed.
    bool install_edited_rules();
    ServiceRequest start();
    ServiceRequest stop();
    void set_autostart(bool on);
    // Asks the port's service to read its configuration again.
    void signal_update();
    // While the install saves the edited table: that save's own auto apply is the install itself.
    bool saving_for_install() const { return m_saving_for_install; }
    QString box_title() const;

private:
    void show_failure(const std::string& error, const char* hint);

    ServiceControl& m_control;
    PasswordCheck& m_password;
    EditorLink& m_editor;
    FlowView m_view;
    bool m_saving_for_install = false;
};

} // namespace dovrel::panel
