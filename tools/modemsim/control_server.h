#pragma once
// Serves the simulator's control language (sim_control.h) on a local socket, one command per line.

#include <QLocalServer>
#include <QObject>

namespace dovrel::modemsim {

class SimControl;

class ControlServer : public QObject {
    Q_OBJECT
public:
    ControlServer(SimControl& control, QObject* parent = nullptr);
    bool listen(const QString& path, QString* error);

Q_SIGNALS:
    void quit_requested();

private:
    void on_connection();

    SimControl& m_control;
    QLocalServer m_server;
};

} // namespace dovrel::modemsim
