// The mail-to-SMS server alone, for smtp_bench.py: listens on a free loopback port, prints
// "PORT <n>", counts the requests it would queue, and prints "PUSHED <count>" when stdin closes.
// Each request is confirmed from the event loop right after it was queued, as a modem that sends at
// once would: the server's limit on waiting messages stays in force but never fills.

#include "gateways/smtp/smtp_server.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    long pushed = 0;
    dovrel::smtp::SmtpServer* confirm_to = nullptr;
    dovrel::smtp::SmtpServer server(dovrel::null_log(), [&](dovrel::OutgoingRequest) {
        ++pushed;
        QMetaObject::invokeMethod(confirm_to, [&] { confirm_to->message_done(); }, Qt::QueuedConnection);
    });
    confirm_to = &server;
    dovrel::smtp::SmtpSettings settings;
    settings.port = 0;
    if (auto started = server.start(settings); !started) {
        std::fprintf(stderr, "%s\n", started.error().c_str());
        return 1;
    }
    std::printf("PORT %u\n", static_cast<unsigned>(server.server_port()));
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            std::printf("PUSHED %ld\n", pushed);
            std::fflush(stdout);
            QCoreApplication::quit();
        }
    });
    return QCoreApplication::exec();
}
