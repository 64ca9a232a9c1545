/*
 * Watches a remote log file mirrored over FTP and turns its new lines into incoming messages.
 * setup() stops any running transfer, then starts an FtpMirrorWorker on its own FtpTransferThread
 * and posts open to it. After opened, and after each stepped signal, the single-shot timer queues
 * the next step once interval_ms has passed. A step that reports done triggers check_log. It reads
 * complete lines of the local mirror from the mark kept in the registry, logs and hands on each
 * parsed line, stores the new mark and emits checked(). Stopped transfers wait in m_ending until
 * their thread finishes.
 */
#include "gateways/ftp/ftp_log_receiver.h"

#include "bus/queued_call.h"
#include "gateways/ftp/ftp_log_line.h"
#include "gateways/ftp/ftp_mirror_worker.h"
#include "gateways/ftp/log_lines.h"
#include "runtime/tcl_values.h"

#include <QThread>

#include <filesystem>
#include <system_error>

namespace dovrel::gateways {

namespace ftp_log_keys = settings::ftp_log;

namespace {

constexpr const char* kTopic = "FTP-SMS-IN";

} // namespace

FtpLogReceiver::FtpLogReceiver(FtpReceiverContext context, FtpReceiverOptions options, QObject* parent)
    : QObject(parent), m_context(std::move(context)), m_options(options), m_local_mirror(m_context.spool_base + ".ftp_sms_log") {
    // The timer is single-shot and restarted only once a step's outcome arrives, so steps never
    // queue up behind one another.
    m_step_timer.setSingleShot(true);
    connect(&m_step_timer, &QTimer::timeout, this, [this] {
        if (!m_transfers)
            return;
        FtpMirrorWorker* worker = m_transfers->worker();
        // The timer fires on this object's thread, and the step is posted to run on the worker's
        // thread.
        service::post_queued(worker, [worker] { worker->step(); });
    });
}

FtpLogReceiver::~FtpLogReceiver() {
    stop();
    m_ending.clear();  // waits for the stopped transfers
}

void FtpLogReceiver::setup(const service::PortConfiguration& config) {
    stop();
    // Exceptions from start are logged instead of thrown, and the receiver stays stopped.
    try {
        start(config);
    } catch (const std::exception& e) {
        m_context.log(kTopic, e.what());
    }
}

void FtpLogReceiver::stop() {
    m_step_timer.stop();
    if (!m_transfers)
        return;
    // A request in flight ends at its next progress check; its outcome goes nowhere.
    FtpMirrorWorker* worker = m_transfers->worker();
    worker->cancel();
    // Disconnecting keeps late opened and stepped signals from the old worker out of on_opened and
    // on_stepped, which would otherwise schedule steps for a transfer that is gone.
    worker->disconnect(this);
    m_transfers->ask_to_end();
    QThread* thread = m_transfers->thread();
    // When the old thread finishes, its entry is removed from m_ending. The connection is queued,
    // so the removal runs on this object's thread.
    connect(thread, &QThread::finished, this, [this, thread] {
        std::erase_if(m_ending, [thread](const auto& ending) { return ending->thread() == thread; });
    }, Qt::QueuedConnection);
    m_ending.push_back(std::move(m_transfers));
}

void FtpLogReceiver::start(const service::PortConfiguration& config) {
    const auto use = config.field(ftp_log_keys::kPage, ftp_log_keys::kUse);
    // With no Use field the receiver stays off silently. An unreadable boolean is logged and also
    // leaves it off.
    if (!use)
        return;
    const auto enabled = tcl::get_boolean(*use);
    if (!enabled.ok()) {
        m_context.log(kTopic, enabled.error());
        return;
    }
    if (!enabled.value())
        return;
    m_context.log(kTopic, "FTP logfile monitoring requested");
    const auto host = parse_ftp_host(config.value(ftp_log_keys::kPage, ftp_log_keys::kHost));
    if (!host.ok()) {
        m_context.log(kTopic, host.error());
        return;
    }
    const auto skip = tcl::get_boolean(config.value(ftp_log_keys::kPage, ftp_log_keys::kSkip));
    if (!skip.ok()) {
        m_context.log(kTopic, skip.error());
        return;
    }
    // Skipping is for what arrived while the service was down, so only the first start of the
    // process sets it; a later re-read would otherwise drop the lines of the last few seconds.
    if (!m_started_once)
        m_skip = skip.value();
    else if (!skip.value())
        m_skip = false;
    // On the first start, the Skip setting decides whether the first check skips. On a later
    // start, a Skip of false clears any pending skip, and a Skip of true leaves it as it was,
    // which is false after the first check.
    m_started_once = true;

    FtpMirrorSettings settings;
    settings.host = host->first;
    settings.port = host->second;
    settings.user = config.value(ftp_log_keys::kPage, ftp_log_keys::kUser);
    settings.password = config.value(ftp_log_keys::kPage, ftp_log_keys::kPassword);
    settings.remote_path = config.value(ftp_log_keys::kPage, ftp_log_keys::kFilePath);
    // The mirror path is derived only from the spool base, so every restart mirrors to the same
    // file that the stored mark refers to.
    settings.local_path = m_local_mirror;
    settings.limits = m_options.limits;

    auto worker = std::make_unique<FtpMirrorWorker>(std::move(settings));
    // The serial gives each new worker a distinct object name.
    worker->setObjectName(QStringLiteral("ftpsync%1").arg(++m_serial));
    m_transfers = std::make_unique<FtpTransferThread>("ftpsync", std::move(worker));
    FtpMirrorWorker* running = m_transfers->worker();
    connect(running, &FtpMirrorWorker::opened, this, &FtpLogReceiver::on_opened, Qt::QueuedConnection);
    connect(running, &FtpMirrorWorker::stepped, this, &FtpLogReceiver::on_stepped, Qt::QueuedConnection);
    // open runs on the worker's thread, and its result comes back to on_opened through the queued
    // connection.
    service::post_queued(running, [running] { running->open(); });
}

// Even after a failed open, the start is logged and steps are scheduled. A later step that cannot
// connect reports connect_failed.
void FtpLogReceiver::on_opened(bool ok, const QString& error) {
    if (!ok)
        m_context.log(kTopic, "Error opening connection: " + error.toStdString());
    m_context.log(kTopic, "FTP logfile monitoring started");
    schedule_step();
}

void FtpLogReceiver::on_stepped(int outcome) {
    // The signal carries the FtpMirror::Step outcome as an int.
    const auto step = static_cast<FtpMirror::Step>(outcome);
    if (step == FtpMirror::Step::connect_failed)
        m_context.log(kTopic, "Error opening FTP connection");
    // Only a done step checks the log, but every outcome schedules the next step.
    if (step == FtpMirror::Step::done) {
        try {
            check_log();
        } catch (const std::exception& e) {
            m_context.log(kTopic, e.what());
        }
    }
    schedule_step();
}

void FtpLogReceiver::schedule_step() {
    // After stop() m_transfers is empty, so no further step is scheduled.
    if (m_transfers)
        m_step_timer.start(m_options.interval_ms);
}

// A value that cannot be read is written back as 0 and then 0 is used. An unparsable or negative
// value also gives 0, but nothing is written.
std::int64_t FtpLogReceiver::read_mark() {
    const auto value = m_context.registry.read(m_context.hive, m_context.port_key, kFtpLogMark);
    if (!value.ok()) {
        write_mark(0);
        return 0;
    }
    const auto number = tcl::get_wide_int(*value);
    return number.ok() && number.value() >= 0 ? number.value() : 0;
}

void FtpLogReceiver::write_mark(std::int64_t mark) {
    const Status status = m_context.registry.write(m_context.hive, m_context.port_key, kFtpLogMark, std::to_string(mark));
    if (!status.ok())
        m_context.log(kTopic, status.error());
}

void FtpLogReceiver::check_log() {
    std::error_code ec;
    // Until a transfer has produced the mirror file there is nothing to read, and the mark is left
    // alone.
    const auto size = std::filesystem::file_size(m_local_mirror, ec);
    if (ec)
        return;
    std::int64_t mark = read_mark();
    // The remote log was replaced by a shorter one: read the new one from its start.
    if (mark > static_cast<std::int64_t>(size))
        mark = 0;
    // At most max_check_bytes are read, starting at the mark. chunk->end becomes the next mark.
    const auto chunk = read_complete_lines(m_local_mirror, mark, m_options.max_check_bytes);
    if (!chunk.ok()) {
        m_context.log(kTopic, chunk.error());
        return;
    }
    // When skipping, the lines are passed over, but the mark still moves past them. m_skip is then
    // cleared, so only one check skips.
    if (!m_skip) {
        for (const std::string& line : chunk->lines) {
            const auto entry = parse_ftp_log_line(line);
            // Lines of any other shape are dropped without a log entry.
            if (!entry)
                continue;
            m_context.log(kTopic, entry->log_text());
            if (m_context.incoming)
                m_context.incoming(entry->record());
        }
    }
    write_mark(chunk->end);
    m_skip = false;
    Q_EMIT checked();
}

} // namespace dovrel::gateways
