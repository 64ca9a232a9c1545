/*
 * Carries out the panel's service commands for the selection the view reports, and each command
 * first passes the port's password check. The FlowView callbacks supply the selection, the running
 * state, the status refresh and the parent for boxes, so the flow holds no widgets of its own.
 * ServiceControl failures are shown in critical boxes. start and stop report through
 * ServiceRequest whether anything was asked of the service.
 */
#include "panel/service_flow.h"

#include "panel/editor_link.h"
#include "panel/password_check.h"
#include "panel/service_control.h"
#include "widgets/message_box.h"

#include <QFileInfo>
#include <QScopedValueRollback>
#include <QWidget>

namespace dovrel::panel {

using platform::RunAs;

QString ServiceFlow::box_title() const { return m_view.box_parent()->windowTitle(); }

void ServiceFlow::show_failure(const std::string& error, const char* hint) {
    gu::MessageBox::critical(m_view.box_parent(), QString::fromStdString(error), QString::fromUtf8(hint));
}

bool ServiceFlow::check_password() {
    const PanelSelection selected = m_view.selection();
    return m_password.check(selected.type, selected.port, m_view.box_parent(), box_title());
}

// The status refresh runs even when the password is refused, so the autostart checkbox the user
// just clicked is reset from the real state.
void ServiceFlow::set_autostart(bool on) {
    if (check_password()) {
        const PanelSelection selected = m_view.selection();
        if (auto done = m_control.create_or_configure(selected.type, selected.port, on); !done) {
            show_failure(done.error(), "Can't configure service.\n\nTry running Dovrel as Administrator");
        }
    }
    m_view.show_status();
}

bool ServiceFlow::install_edited_rules() {
    // A table that was never saved has no file name, so it is saved first. The flag tells the
    // panel's after-save handler to skip auto apply, and the rollback clears the flag on every
    // return.
    if (m_editor.unsaved() || m_editor.file_name().isEmpty()) {
        const QScopedValueRollback saving(m_saving_for_install, true);
        // A cancelled or failed save, or one that still leaves no file name, stops the install
        // before any password prompt.
        if (!m_editor.save() || m_editor.file_name().isEmpty()) return false;
    }
    if (!check_password()) return false;
    const PanelSelection selected = m_view.selection();
    // nullopt keeps the start type; this only ensures the service definition exists with this
    // executable's command line before the rules arrive.
    if (auto done = m_control.create_or_configure(selected.type, selected.port, std::nullopt); !done) {
        show_failure(done.error(), "Hint: try running Dovrel as Administrator.");
    }
    // The absolute path is what install_rules records as LastFileName.
    const std::string file = QFileInfo(m_editor.file_name()).absoluteFilePath().toStdString();
    if (auto installed = m_control.install_rules(selected.type, selected.port, file); !installed) {
        gu::MessageBox::critical(m_view.box_parent(), box_title(),
                                 QStringLiteral("Can't install the rules:\n\n") + QString::fromStdString(installed.error()));
        m_view.show_status();
        return false;
    }
    // The service is told to re-read only after both the copy and the registry record succeeded.
    signal_update();
    m_view.show_status();
    return true;
}

void ServiceFlow::signal_update() {
    const PanelSelection selected = m_view.selection();
    m_control.signal_update(selected.type, selected.port);
}

ServiceRequest ServiceFlow::start() {
    if (!check_password()) return ServiceRequest::refused;
    // is_running also refreshes the autostart checkbox; a running service is not started twice.
    if (m_view.is_running()) return ServiceRequest::already_so;
    const PanelSelection selected = m_view.selection();
    // Only the machine-wide service needs a definition before it can start; a desktop process is
    // launched straight from its command line.
    if (selected.type == RunAs::machine) {
        if (auto done = m_control.create_or_configure(selected.type, selected.port, std::nullopt); !done) {
            show_failure(done.error(), "Can't configure service.\n\nTry running Dovrel as Administrator");
        }
    }
    if (auto started = m_control.start(selected.type, selected.port); !started) {
        show_failure(started.error(), "Can't start service.\n\nTry running Dovrel as Administrator");
    }
    return ServiceRequest::sent;
}

ServiceRequest ServiceFlow::stop() {
    if (!check_password()) return ServiceRequest::refused;
    // Already stopped: nothing is sent, and the caller refreshes the status instead.
    if (!m_view.is_running()) return ServiceRequest::already_so;
    const PanelSelection selected = m_view.selection();
    if (auto stopped = m_control.stop(selected.type, selected.port); !stopped) {
        // A desktop process that went away between the check and the request is no failure worth a box.
        if (selected.type == RunAs::machine) show_failure(stopped.error(), "Can't stop service\n\nTry running Dovrel as Administrator");
    }
    return ServiceRequest::sent;
}

} // namespace dovrel::panel
