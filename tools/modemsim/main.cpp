// modemsim: a GSM modem in PDU mode on a pseudo-terminal. Prints the device path, then serves the
// control socket (see README.md) until told to quit.

#include "tools/modemsim/control_server.h"
#include "tools/modemsim/modem_sim.h"
#include "tools/modemsim/sim_control.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("A GSM modem simulator on a pseudo-terminal.");
    parser.addHelpOption();
    QCommandLineOption control_option("control", "Serve control commands on this local socket path.", "path");
    QCommandLineOption model_option("model", "The model the modem reports (+GMM).", "text");
    QCommandLineOption pin_option("pin", "The SIM asks for this PIN.", "code");
    parser.addOptions({control_option, model_option, pin_option});
    parser.process(app);

    // Nothing can be served without the pseudo-terminal, so a failure here ends the program with
    // status 1.
    dovrel::modemsim::ModemSim sim;
    std::string error;
    if (!sim.open(&error)) {
        std::fprintf(stderr, "modemsim: %s\n", error.c_str());
        return 1;
    }
    // Model and PIN are applied before the device path is printed, so no client can meet the
    // default identity.
    if (parser.isSet(model_option)) {
        sim.set_model(parser.value(model_option).toStdString());
    }
    if (parser.isSet(pin_option)) {
        sim.set_pin(parser.value(pin_option).toStdString());
    }
    dovrel::modemsim::SimControl control(sim);
    dovrel::modemsim::ControlServer server(control);
    // Queued, so quit runs after the reply to the quit command has been written and flushed, not
    // inside the socket handler.
    QObject::connect(&server, &dovrel::modemsim::ControlServer::quit_requested, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    // Without --control there is no socket, and nothing can ask the event loop to quit.
    if (parser.isSet(control_option)) {
        QString why;
        if (!server.listen(parser.value(control_option), &why)) {
            std::fprintf(stderr, "modemsim: control socket: %s\n", why.toLocal8Bit().constData());
            return 1;
        }
    }
    // The path is printed only once the control socket listens, so a caller reading this line can
    // use both. Flushing makes it visible at once when stdout is a pipe.
    std::printf("%s\n", sim.device_path().c_str());
    std::fflush(stdout);
    return app.exec();
}
