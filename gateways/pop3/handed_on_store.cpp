/*
 * Keeps the set of mail ids already handed on for one mailbox and mirrors it to a file whose first
 * line names the mailbox and whose further lines are the ids. use_mailbox loads the file once,
 * lazily, and must come before contains, add or keep_only. add and keep_only rewrite the whole
 * file only when the set actually changed.
 */
#include "gateways/pop3/handed_on_store.h"

#include "platform/file_util.h"

#include <algorithm>
#include <sstream>

namespace dovrel::pop3 {

namespace {

// Far above any mailbox's ids: a damaged file is not read without bound.
constexpr std::size_t max_store_bytes = 16 * 1024 * 1024;

} // namespace

HandedOnStore::HandedOnStore(std::string path) : m_path(std::move(path)) {}

void HandedOnStore::use_mailbox(const std::string& mailbox) {
    // The file is read only on the first call; a missing or oversized file just leaves the set and
    // the mailbox name empty.
    if (!m_loaded) {
        m_loaded = true;
        // The file's first line names its mailbox, every further line is one id.
        auto text = m_path.empty() ? Result<std::string>(make_error("none")) : platform::read_file_limited(m_path, max_store_bytes);
        if (text) {
            std::istringstream lines(*text);
            std::string line;
            std::getline(lines, m_mailbox);
            while (std::getline(lines, line)) {
                if (!line.empty()) m_ids.insert(line);
            }
        }
    }
    // Ids loaded from the file survive only if its first line equals this mailbox; a different
    // mailbox drops them, and the next save overwrites the file with the new name.
    if (mailbox != m_mailbox) {
        m_mailbox = mailbox;
        m_ids.clear();
    }
}

Status HandedOnStore::add(const std::string& id) {
    // A repeated id changes nothing and skips the write.
    if (!m_ids.insert(id).second) return ok_status();
    return save();
}

Status HandedOnStore::keep_only(const std::set<std::string>& present) {
    const auto before = m_ids.size();
    std::erase_if(m_ids, [&](const std::string& id) { return present.count(id) == 0; });
    return m_ids.size() == before ? ok_status() : save();
}

Status HandedOnStore::save() const {
    if (m_path.empty()) return ok_status();
    std::string text = m_mailbox + "\n";
    for (const auto& id : m_ids) text += id + "\n";
    const auto slash = m_path.rfind('/');
    // slash > 0 skips a path such as "/ids", whose parent is the root itself.
    if (slash != std::string::npos && slash > 0) {
        if (auto made = platform::make_directories(m_path.substr(0, slash), 0700); !made) return made;
    }
    return platform::write_file_atomically(m_path, text, 0600);
}

} // namespace dovrel::pop3
