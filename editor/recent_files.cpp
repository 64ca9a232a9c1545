/*
 * Keeps the recent list in memory until a store is set; after that, both reading and adding go
 * wholly to the store's functions.
 */
#include "editor/recent_files.h"

#include <algorithm>

namespace dovrel::editor {

std::vector<std::string> RecentFiles::entries() const {
    if (m_store.read) return m_store.read();
    return m_entries;
}

void RecentFiles::add(const std::string& path) {
    if (m_store.push) return m_store.push(path);
    if (std::find(m_entries.begin(), m_entries.end(), path) != m_entries.end()) return;
    m_entries.insert(m_entries.begin(), path);
    if (m_entries.size() > kRingSize) m_entries.pop_back();
}

} // namespace dovrel::editor
