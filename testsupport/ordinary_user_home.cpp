/*
 * Builds a private home for a program a test starts: a fresh folder in /tmp holding config, data,
 * run and machine subfolders, which environment() names in HOME, the XDG variables and
 * DOVREL_ROOT. The effective uid, read once, picks the mode. As root, every folder is chowned to
 * kNobody, and start() runs the program through setpriv with that uid and gid and no extra groups.
 * Otherwise the program runs as the test's own user. Failures are stored in m_why_not and nothing
 * is thrown. The destructor restores folder rights and removes the tree.
 */
#include "testsupport/ordinary_user_home.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace dovrel::test {

namespace {

constexpr const char* kSetpriv = "/usr/bin/setpriv";
constexpr uid_t kNobody = 65534;

} // namespace

OrdinaryUserHome::OrdinaryUserHome() : m_as_root(::geteuid() == 0) {
    if (m_as_root && !std::filesystem::exists(kSetpriv)) {
        m_why_not = std::string(kSetpriv) + " is missing (util-linux): cannot become nobody";
        return;
    }
    // mkdtemp replaces the XXXXXX in place, so the string becomes the real folder name.
    std::string folder = "/tmp/dovrel-nobody-XXXXXX";
    if (!::mkdtemp(folder.data())) {
        m_why_not = "cannot make " + folder;
        return;
    }
    m_path = folder;
    // An empty relative path targets the home folder itself. The loop below only makes folders
    // while m_why_not is empty, so the first failure is the one kept.
    if (!give("")) m_why_not = "cannot hand " + m_path + " to nobody";
    for (const char* sub : {"config", "data", "run", "machine"}) {
        if (m_why_not.empty() && !make_folder(sub)) m_why_not = "cannot make " + m_path + "/" + sub;
    }
}

OrdinaryUserHome::~OrdinaryUserHome() {
    if (m_path.empty()) return;
    // A test may leave a folder without write right; root removes it anyway, its owner after a chmod.
    std::error_code ignored;
    // The iterator yields a folder before it descends into it, so the chmod to 0700 comes in time
    // for its contents to be listed and removed.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_path, ignored)) {
        if (entry.is_directory(ignored)) ::chmod(entry.path().c_str(), 0700);
    }
    std::filesystem::remove_all(m_path, ignored);
}

bool OrdinaryUserHome::make_folder(const std::string& relative) const {
    // The && short-circuits, so a folder that mkdir could not make is never chowned.
    return ::mkdir((m_path + "/" + relative).c_str(), 0700) == 0 && give(relative);
}

bool OrdinaryUserHome::give(const std::string& relative) const {
    // As the test's own user, new files already belong to that user.
    if (!m_as_root) return true;
    const std::string target = relative.empty() ? m_path : m_path + "/" + relative;
    return ::chown(target.c_str(), kNobody, kNobody) == 0;
}

QProcessEnvironment OrdinaryUserHome::environment(QProcessEnvironment base) const {
    const QString home = QString::fromStdString(m_path);
    base.insert("HOME", home);
    base.insert("XDG_CONFIG_HOME", home + "/config");
    base.insert("XDG_DATA_HOME", home + "/data");
    base.insert("XDG_RUNTIME_DIR", home + "/run");
    base.insert("DOVREL_ROOT", home + "/machine");
    return base;
}

void OrdinaryUserHome::start(QProcess& process, const QString& program, const QStringList& arguments,
                             const QProcessEnvironment& base) const {
    process.setProcessEnvironment(environment(base));
    // The environment was set on the process before the branch, so both ways run with it. Example:
    // program P and arguments A become setpriv --reuid=65534 --regid=65534 --clear-groups P A.
    if (m_as_root) {
        process.start(QString::fromLatin1(kSetpriv),
                      QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", program} + arguments);
    } else {
        process.start(program, arguments);
    }
}

} // namespace dovrel::test
