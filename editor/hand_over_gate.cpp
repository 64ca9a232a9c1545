#include "editor/hand_over_gate.h"

#include <QApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace dovrel::editor {

namespace {

int loop_level() { return QThread::currentThread()->loopLevel(); }

} // namespace

HandOverGate::HandOverGate(std::function<void(const std::string& file)> open, QObject* parent)
    : QObject(parent), m_open(std::move(open)), m_retry(new QTimer(this)) {
    // Qt tells nobody when a modal loop has returned to its caller, so a held hand-over looks again
    // a few times a second; nothing runs while none is held.
    m_retry->setInterval(100);
    connect(m_retry, &QTimer::timeout, this, &HandOverGate::try_again);
}

bool HandOverGate::window_in_the_way() {
    return QApplication::activeModalWidget() != nullptr || QApplication::activePopupWidget() != nullptr;
}

void HandOverGate::deliver(const std::string& file) {
    m_waiting = file;
    try_again();
}

void HandOverGate::withdraw() {
    m_waiting.reset();
    m_retry->stop();
    m_blocked_level = 0;
}

void HandOverGate::try_again() {
    if (!m_waiting) return;
    if (window_in_the_way()) {
        const int level = loop_level();
        m_blocked_level = m_blocked_level == 0 ? level : std::min(m_blocked_level, level);
        m_retry->start();
        return;
    }
    if (m_blocked_level > 0 && loop_level() >= m_blocked_level) {
        m_retry->start();
        return;
    }
    m_retry->stop();
    m_blocked_level = 0;
    const std::string file = std::move(*m_waiting);
    m_waiting.reset();
    m_open(file);
}

} // namespace dovrel::editor
