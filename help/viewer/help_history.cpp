/*
 * Keeps the visited urls with a current index. push cuts the forward entries, and go moves the
 * index only within the list.
 */
#include "help/viewer/help_history.h"

namespace dovrel::help {

void HelpHistory::push(const QString& url) {
    while (m_urls.size() > m_current + 1) m_urls.removeLast();
    m_urls.append(url);
    m_current = static_cast<int>(m_urls.size()) - 1;
}

bool HelpHistory::can_go(int delta) const {
    const int target = m_current + delta;
    // m_current >= 0 keeps an empty history from moving.
    return m_current >= 0 && target >= 0 && target < m_urls.size();
}

std::optional<QString> HelpHistory::go(int delta) {
    if (!can_go(delta)) return std::nullopt;
    m_current += delta;
    return m_urls.at(m_current);
}

} // namespace dovrel::help
