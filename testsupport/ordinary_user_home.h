#pragma once
// The folders of an ordinary user for a program the test starts: HOME, the XDG folders and a machine
// root of their own under one new folder in /tmp. When the tests run as root, the folders belong to
// nobody (uid and gid 65534) and the program runs as nobody through setpriv, so that the file
// system's checks apply to it as they would to any user; otherwise the program runs as the test's
// own user.

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <string>

namespace dovrel::test {

class OrdinaryUserHome {
public:
    OrdinaryUserHome();
    ~OrdinaryUserHome();
    OrdinaryUserHome(const OrdinaryUserHome&) = delete;
    OrdinaryUserHome& operator=(const OrdinaryUserHome&) = delete;

    // Empty when the home is ready; else why not (no way to become nobody, a folder not made).
    const std::string& why_not() const { return m_why_not; }
    const std::string& path() const { return m_path; }

    // Makes a folder below the home, of the user's.
    bool make_folder(const std::string& relative) const;
    // Hands a file or folder below the home to the user (as root: to nobody).
    bool give(const std::string& relative) const;
    // The environment with HOME, XDG_* and DOVREL_ROOT pointing into the home.
    QProcessEnvironment environment(QProcessEnvironment base) const;
    // Starts the program as the user, in the home's environment made from base.
    void start(QProcess& process, const QString& program, const QStringList& arguments,
               const QProcessEnvironment& base) const;

private:
    std::string m_path;
    std::string m_why_not;
    bool m_as_root;
};

} // namespace dovrel::test
