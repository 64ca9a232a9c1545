/*
 * Starts the editor. handed_to_running_editor is meant to run first and passes a single file
 * argument to an editor already listening. editor_main then opens the settings store, builds the
 * window with its desktop wiring and service panel, and loads either the default folder or the one
 * file given. It then sizes and shows the window and starts its own IPC server before entering the
 * event loop.
 */
#include "editor/editor_main.h"

#include "editor/desktop_wiring.h"
#include "editor/editor_ipc.h"
#include "editor/editor_window.h"
#include "editor/rule_table_view.h"
#include "editor/service_panel_host.h"
#include "runtime/log_text.h"
#include "widgets/desktop_look.h"
#include "widgets/settings_store.h"

#include <QApplication>
#include <QDir>
#include <QScreen>


namespace dovrel::editor {

namespace {

// A relative name counts from the working directory (the user's documents folder where the
// editor is started from the desktop).
std::string absolute_file(const std::string& file) {
    return QDir::cleanPath(QDir::current().absoluteFilePath(QString::fromStdString(file))).toStdString();
}

} // namespace

bool handed_to_running_editor(const std::vector<std::string>& args) {
    // Only exactly one argument is handed over, and the path is made absolute because the running
    // editor may have another working directory.
    return args.size() == 1 && hand_to_running_editor(absolute_file(args.front()));
}

int editor_main(std::vector<std::string> args) {
    gu::install_desktop_look();

    sys::Application store({QStringLiteral("Brannick"), QStringLiteral("Dovrel"), QStringLiteral(DOVREL_VERSION),
                            QStringLiteral(DOVREL_VERSION).section(QLatin1Char('.'), 0, 0)});
    if (auto opened = store.open(); !opened) print_error_output("Cannot open the settings store: " + opened.error());
    EditorWindow window;
    wire_desktop_parts(window, store);
    auto* service_panel = new ServicePanelHost(window);
    FileCommands& files = window.files();
    if (args.empty()) {
        files.set_default_file(default_rule_folder());
        window.table().clean_history();
        files.set_last_dirname(QDir::currentPath().toStdString());
    } else if (args.size() == 1) {
        const std::string file = absolute_file(args.front());
        // Only a file that opened is added to the recent list.
        if (files.open_file(file)) files.recent_files().add(normalised_path(file));
    }

    window.adjustSize();
    // The minimum size is the size hint capped at 640x400, so a large hint does not stop the user
    // from shrinking the window.
    window.setMinimumSize(window.sizeHint().boundedTo(QSize(640, 400)));
    const QScreen* screen = window.screen();
    // Three quarters of the screen's usable height, 810 for a 1080-pixel screen, or 600 when the
    // window has no screen; the width is at least 720.
    const int height = screen ? screen->availableGeometry().height() * 3 / 4 : 600;
    window.resize(std::max(window.sizeHint().width(), 720), height);
    window.show();
    window.table_view()->setFocus();
    service_panel->show_start_state();

    // The server starts only after the window is shown, so a handed-over file reaches a visible
    // window; it lives until exec returns.
    EditorIpcServer server([&window](const std::string& file) { window.open_from_outside(file); });
    if (auto listening = server.listen(); !listening) {
        print_error_output("The editor's IPC server is not available: " + listening.error());
    }
    return QApplication::exec();
}

} // namespace dovrel::editor
