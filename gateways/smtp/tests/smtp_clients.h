#pragma once
// Runs a real SMTP client (swaks, Python's smtplib) as a child process while this thread's event
// loop keeps serving the in-process server, with a bound on the time it may take.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace dovrel::smtp::test {

struct ClientRun {
    bool finished = false;  // false: it ran out of time and was killed
    int exit_code = -1;
    QByteArray output;      // stdout and stderr together
};

ClientRun run_client(const QString& program, const QStringList& arguments, int timeout_ms = 30000);

// swaks against 127.0.0.1:port with the given extra arguments.
ClientRun run_swaks(quint16 port, const QStringList& arguments);

// send_mail.py (smtplib) with kind, text and recipients; its JSON outcome is in output.
ClientRun run_smtplib(quint16 port, const QString& kind, const QString& text, const QStringList& recipients);

} // namespace dovrel::smtp::test
