/*
 * Starts the help viewer. It reads topics from the running executable's archive, opens the start
 * url in a window and offers the window to requests through HelpIpcServer before entering the
 * event loop. A missing archive or an unshowable first page throws; a failure to listen is only
 * printed.
 */
#include "help/viewer/help_viewer_main.h"

#include "help/content/help_directory.h"
#include "help/viewer/help_ipc_server.h"
#include "help/viewer/help_window.h"
#include "runtime/archive_kit.h"
#include "widgets/desktop_look.h"

#include <QApplication>

#include <cstdio>
#include <stdexcept>

namespace dovrel::help {

int help_viewer_main(std::vector<std::string> args) {
    gu::install_desktop_look();
    auto kit = archive::executable_archive();
    if (!kit) throw std::runtime_error(kit.error());
    const ArchiveHelpDirectory directory(*kit);
    HelpWindow window(directory);
    // Only the first argument is used.
    const QString start = args.empty() ? QStringLiteral("contents") : QString::fromStdString(args.front());
    if (auto shown = window.goto_url(start); !shown) throw std::runtime_error(shown.error());
    HelpIpcServer server(window);
    // Another viewer may hold the name; this one then simply is not reachable by request.
    if (auto listening = server.listen(); !listening) std::printf("%s\n", listening.error().c_str());
    window.show();
    return QApplication::exec();
}

} // namespace dovrel::help
