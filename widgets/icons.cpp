#include "widgets/icons.h"

#include <QFile>
#include <QHash>

// Resources of a static library are registered by hand, once, outside any namespace.
static void register_icon_resources() { Q_INIT_RESOURCE(icons); }

namespace gu {

const QStringList& icon_names() {
    static const QStringList names = {
        "filefind16",   "mailget16",      "mailreply16", "katabase-16", "terminal-16",  "filenew16",
        "fileopen16",   "filesave16",     "editcut16",   "editcopy16",  "editpaste16",  "editclear16",
        "editmoveup16", "editmovedown16", "actrun16",    "apptools16",  "testsend16",   "find-16",
        "find-22",      "mail22",         "mail16",      "portconfig16", "appdate16",   "navhome16",
        "navhome22",    "navforward16",   "navforward22", "appcalc16",  "appbrowser16", "appbrowser22",
        "actredo16",    "actundo16"};
    return names;
}

QIcon icon(const QString& name) {
    static const bool registered = (register_icon_resources(), true);
    (void)registered;
    // Each icon is read once; the rule table asks for one per visible row on every paint.
    // Kept until the process ends: pictures must not outlive the application's destruction.
    static auto* loaded = new QHash<QString, QIcon>;
    if (auto it = loaded->constFind(name); it != loaded->constEnd()) return *it;
    const QString path = QStringLiteral(":/dovrel/icons/") + name + QStringLiteral(".png");
    return *loaded->insert(name, QFile::exists(path) ? QIcon(path) : QIcon());
}

} // namespace gu
