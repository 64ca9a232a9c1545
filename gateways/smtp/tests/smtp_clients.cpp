/*
 * Starts an SMTP client process and waits on a signal spy, which keeps the event loop serving the
 * in-process server. It then reports the exit state and the merged output. run_swaks and
 * run_smtplib only build argument lists.
 */
#include "gateways/smtp/tests/smtp_clients.h"

#include "testsupport/scratch_env.h"

#include <QProcess>
#include <QSignalSpy>

namespace dovrel::smtp::test {

ClientRun run_client(const QString& program, const QStringList& arguments, int timeout_ms) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QSignalSpy done(&process, &QProcess::finished);
    process.start(program, arguments);
    // Stdin is closed at once, so a client that reads it gets end of input.
    process.closeWriteChannel();
    ClientRun run;
    run.finished = done.wait(timeout_ms);  // runs the event loop, so the server answers meanwhile
    if (!run.finished) {
        // A client that overran is killed and given five seconds to exit before its exit code and
        // output are read.
        process.kill();
        process.waitForFinished(5000);
    }
    run.exit_code = process.exitCode();
    run.output = process.readAll();
    return run;
}

ClientRun run_swaks(quint16 port, const QStringList& arguments) {
    QStringList all{"--server", "127.0.0.1", "--port", QString::number(port), "--from", "sender@example.com",
                    "--helo", "client.example", "--timeout", "20"};
    return run_client("swaks", all + arguments);
}

ClientRun run_smtplib(quint16 port, const QString& kind, const QString& text, const QStringList& recipients) {
    const QString script = QString::fromStdString(dovrel::test::source_dir()) + "/gateways/smtp/tests/send_mail.py";
    return run_client("/usr/bin/python3", QStringList{script, QString::number(port), kind, text} + recipients);
}

} // namespace dovrel::smtp::test
