/*
 * Runs the mirror's requests in the worker's thread and reports each result by signal; after
 * cancel, posted requests return silently.
 */
#include "gateways/ftp/ftp_mirror_worker.h"

namespace dovrel::gateways {

// m_cancelled is declared before m_mirror, so the flag exists before the mirror keeps its address.
FtpMirrorWorker::FtpMirrorWorker(FtpMirrorSettings settings) : m_mirror(std::move(settings), &m_cancelled) {}

void FtpMirrorWorker::open() {
    if (m_cancelled)
        return;
    const Status status = m_mirror.open();
    Q_EMIT opened(status.ok(), QString::fromStdString(status.error()));
}

void FtpMirrorWorker::step() {
    if (m_cancelled)
        return;
    Q_EMIT stepped(static_cast<int>(m_mirror.step()));
}

} // namespace dovrel::gateways
