/*
 * Runs a Dovecot POP3 server as a child process on loopback ports, with a configuration, a
 * passwd-file and a maildir written under a scratch subfolder of the given name. The constructor
 * calls start(), which writes the files, launches dovecot in the foreground and waits for its +OK
 * greeting; any problem is kept as text in m_failure, not thrown. restart() reuses the ports
 * because start() only picks new ones while m_port is 0. The mail helpers read and write the
 * maildir directly.
 */
#include "testsupport/dovecot_server.h"

#include "testsupport/free_port.h"
#include "testsupport/scratch_env.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QThread>

#include <filesystem>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dovrel::test {

namespace fs = std::filesystem;

namespace {

bool run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

DovecotServer::DovecotServer(const std::string& name, bool tls) : m_tls(tls) {
    m_dir = make_scratch_subdir(name);
    m_maildir = m_dir + "/mail";
    // Free ports are found by binding and letting go: another process may take one before Dovecot binds
    // it (seen with test runs side by side), and Dovecot then does not start. New ports are tried then.
    for (int attempt = 1;; ++attempt) {
        start();
        // Only a port clash is retried, with at most 5 starts in all; a success leaves m_failure
        // empty and also ends the loop. Zeroing the ports makes start() pick new ones.
        if (m_failure.find("Address already in use") == std::string::npos || attempt == 5) break;
        stop();
        m_failure.clear();
        m_port = 0;
        m_pop3s_port = 0;
    }
}

DovecotServer::~DovecotServer() { stop(); }

void DovecotServer::stop() {
    // Dovecot gets 10 s to end on SIGTERM, then it is killed.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

void DovecotServer::restart() {
    stop();
    m_failure.clear();
    start();
}

void DovecotServer::own(const std::string& path) const {
    // Only root can give files away; as another user they already belong to the server's own user.
    if (::geteuid() == 0 && ::chown(path.c_str(), m_uid, m_gid) != 0) {
        // Left as is: the server then reports it cannot write the maildir.
    }
}

void DovecotServer::start() {
    // Dovecot refuses to run its login processes, and mail users, as root: as root take "nobody".
    std::string service_user;
    // As root the server runs as nobody, whose uid and gid then own the maildir through own(); the
    // 0711 modes below let it pass through the scratch folders without listing them.
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody == nullptr) {
            m_failure = "no user nobody";
            return;
        }
        service_user = "nobody";
        m_uid = nobody->pw_uid;
        m_gid = nobody->pw_gid;
        // The mail processes run as that user and must reach the maildir.
        ::chmod(scratch_dir().c_str(), 0711);
        ::chmod(m_dir.c_str(), 0711);
    } else {
        const passwd* me = ::getpwuid(::geteuid());
        // With no passwd entry for the current uid, the user name is left empty.
        service_user = me != nullptr ? me->pw_name : "";
        m_uid = ::geteuid();
        m_gid = ::getegid();
    }
    // When the gid has no group entry, default_internal_group below falls back to the user name.
    const group* service_group = ::getgrgid(m_gid);
    for (const char* sub : {"", "/new", "/cur", "/tmp"}) {
        fs::create_directories(m_maildir + sub);
        own(m_maildir + sub);
    }
    // Ports are kept across restart(); without TLS the POP3S listener's port stays 0.
    if (m_port == 0) {
        m_port = free_loopback_port();
        m_pop3s_port = m_tls ? free_loopback_port() : 0;
    }

    std::string ssl = "ssl = no\n";
    if (m_tls) {
        const QString key = QString::fromStdString(m_dir + "/key.pem");
        const QString cert = QString::fromStdString(m_dir + "/cert.pem");
        if (!run("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days", "2",
                             "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"})) {
            m_failure = "openssl could not make a certificate";
            return;
        }
        const auto certificates = QSslCertificate::fromPath(cert);
        // An unreadable certificate leaves certificate() null without failing the start.
        if (!certificates.isEmpty()) m_certificate = certificates.front();
        ssl = "ssl = yes\nssl_cert = <" + cert.toStdString() + "\nssl_key = <" + key.toStdString() + "\n";
    }
    // One passwd-file line of the form user:{PLAIN}password:uid:gid::maildir::, with the same uid
    // and gid that own() gives the maildir.
    std::ofstream(m_dir + "/passwd") << user() << ":{PLAIN}" << password() << ":" << m_uid << ":" << m_gid << "::"
                                     << m_maildir << "::\n";
    // instance_name carries the port, so every server started in one run has its own instance
    // name.
    std::ofstream(m_dir + "/dovecot.conf")
        << "base_dir = " << m_dir << "/base\n"
        << "state_dir = " << m_dir << "/state\n"
        << "instance_name = dovrel-test-" << m_port << "\n"
        << "protocols = pop3\nlisten = 127.0.0.1\n"
        << "default_internal_user = " << service_user << "\n"
        << "default_login_user = " << service_user << "\n"
        << "default_internal_group = " << (service_group != nullptr ? service_group->gr_name : service_user) << "\n"
        << ssl << "disable_plaintext_auth = no\nauth_mechanisms = plain\nauth_failure_delay = 0\n"
        << "log_path = " << m_dir << "/dovecot.log\n"
        << "mail_location = maildir:" << m_maildir << "\n"
        << "first_valid_uid = 1\n"
        << "passdb {\n  driver = passwd-file\n  args = " << m_dir << "/passwd\n}\n"
        << "userdb {\n  driver = passwd-file\n  args = " << m_dir << "/passwd\n}\n"
        << "service pop3-login {\n  chroot =\n  inet_listener pop3 {\n    address = 127.0.0.1\n    port = " << m_port << "\n  }\n"
        << "  inet_listener pop3s {\n    address = 127.0.0.1\n    port = " << m_pop3s_port << "\n    ssl = yes\n  }\n}\n"
        // No penalty socket for auth: repeated failed logins are not slowed down.
        << "service anvil {\n  chroot =\n  unix_listener anvil-auth-penalty {\n    mode = 0\n  }\n}\n";
    fs::create_directories(m_dir + "/state");
    // With merged channels, the readAll() at the end also holds dovecot's error output, where the
    // constructor looks for "Address already in use".
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start("dovecot", {"-F", "-c", QString::fromStdString(m_dir + "/dovecot.conf")});
    if (!m_process.waitForStarted(10000)) {
        m_failure = "dovecot did not start: " + m_process.errorString().toStdString();
        return;
    }
    QElapsedTimer waited;
    waited.start();
    // The server is ready once a connection gets a greeting that starts with +OK. Each probe waits
    // up to 500 ms to connect and 2 s for the greeting, for at most 20 s in all, and probing stops
    // early if dovecot has exited.
    while (waited.elapsed() < 20000) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(m_port));
        if (probe.waitForConnected(500) && probe.waitForReadyRead(2000) && probe.readAll().startsWith("+OK")) {
            return;
        }
        if (m_process.state() == QProcess::NotRunning) break;
        QThread::msleep(50);
    }
    m_process.waitForFinished(100);
    m_failure = "dovecot did not answer: " + m_process.readAll().toStdString();
}

void DovecotServer::add_mail(const std::string& name, const std::string& text) {
    const std::string path = m_maildir + "/new/" + name;
    // The mail is written straight into new/, then chowned when running as root so that the
    // server's mail process can read it.
    std::ofstream(path) << text;
    own(path);
}

int DovecotServer::mail_count() const {
    int count = 0;
    for (const char* sub : {"/new", "/cur"}) {
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(m_maildir + sub)) ++count;
    }
    return count;
}

std::string DovecotServer::log() const { return read_text_file(m_dir + "/dovecot.log"); }

std::vector<std::string> DovecotServer::mails() const {
    std::vector<std::string> texts;
    for (const char* sub : {"/new", "/cur"}) {
        for (const auto& entry : fs::directory_iterator(m_maildir + sub)) texts.push_back(read_text_file(entry.path().string()));
    }
    return texts;
}

} // namespace dovrel::test
