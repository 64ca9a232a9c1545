#pragma once
// Receives messages from the gateway's log file on an FTP server: mirrors the file into the port's
// spool folder every few seconds and hands each new complete line to the rules as an incoming
// message. Lives in the DB thread; the transfers run in a thread of its own.

#include "bus/port_configuration.h"
#include "bus/worker_thread.h"
#include "gateways/ftp/ftp_mirror.h"
#include "platform/registry.h"
#include "runtime/log_sink.h"
#include "runtime/message_types.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dovrel::gateways {

class FtpMirrorWorker;
using FtpTransferThread = service::WorkerThread<FtpMirrorWorker>;

inline constexpr const char* kFtpLogMark = "FtpLogMark";

struct FtpReceiverContext {
    platform::Registry registry;
    platform::Hive hive = platform::Hive::current_user;
    std::string port_key;    // where FtpLogMark lives (platform::port_key)
    std::string spool_base;  // the local mirror is spool_base + ".ftp_sms_log"
    LogFn log;
    std::function<void(IncomingRecord)> incoming;  // the rules' entry for a new message
};

struct FtpReceiverOptions {
    int interval_ms = 5000;
    FtpTransferLimits limits;
    std::size_t max_check_bytes = 1024 * 1024;  // read per log check; the rest waits for the next
};

class FtpLogReceiver : public QObject {
    Q_OBJECT
public:
    explicit FtpLogReceiver(FtpReceiverContext context, FtpReceiverOptions options = {}, QObject* parent = nullptr);
    ~FtpLogReceiver() override;

    // For every configuration: stops the running mirror, then starts one when page x0cdftp has a true
    // `use`. Errors are logged under FTP-SMS-IN.
    void setup(const service::PortConfiguration& config);
    // Stops the mirror (timer, connection); for shutdown.
    void stop();

    bool running() const { return m_transfers != nullptr; }
    const std::string& local_mirror() const { return m_local_mirror; }

Q_SIGNALS:
    // After each log check (whether lines were found or not).
    void checked();

private:
    void start(const service::PortConfiguration& config);
    void on_opened(bool ok, const QString& error);
    void on_stepped(int outcome);
    void schedule_step();
    void check_log();
    std::int64_t read_mark();
    void write_mark(std::int64_t mark);

    FtpReceiverContext m_context;
    FtpReceiverOptions m_options;
    std::string m_local_mirror;
    // The running mirror's transfer thread; stopped ones end on their own (a request in flight
    // finishes its progress check first) and are reaped when they have.
    std::unique_ptr<FtpTransferThread> m_transfers;
    std::vector<std::unique_ptr<FtpTransferThread>> m_ending;
    QTimer m_step_timer;
    bool m_started_once = false;
    bool m_skip = false;
    int m_serial = 0;
};

} // namespace dovrel::gateways
