// The mail-to-SMS server alone, for smtp_bench.py: listens on a free loopback port, prints
// "PORT <n>", counts the requests it would queue, and prints "PUSHED <count>" when stdin closes.
// Each request is confirmed from the event loop right after it was queued, as a modem that sends at
// once would: the server's limit on waiting messages stays in force but never fills. With
// "--drain-ms N" the requests are confirmed in batches every N ms instead, so that a fast client
// meets the limit (452) and has to offer its mails again.

#include "gateways/smtp/smtp_server.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <unistd.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int drain_ms = argc == 3 && std::string(argv[1]) == "--drain-ms" ? std::atoi(argv[2]) : 0;
    long pushed = 0;
    std::vector<std::string> unconfirmed;
    dovrel::smtp::SmtpServer* confirm_to = nullptr;
    dovrel::smtp::SmtpServer server(dovrel::null_log(), [&](dovrel::OutgoingRequest request) {
        ++pushed;
        if (drain_ms > 0) {
            unconfirmed.push_back(std::move(request.text));
            return;
        }
        QMetaObject::invokeMethod(confirm_to, [&, text = std::move(request.text)] { confirm_to->message_done(text); },
                                  Qt::QueuedConnection);
    });
    confirm_to = &server;
    QTimer drain;
    QObject::connect(&drain, &QTimer::timeout, [&] {
        for (const std::string& text : unconfirmed) server.message_done(text);
        unconfirmed.clear();
    });
    if (drain_ms > 0) drain.start(drain_ms);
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
