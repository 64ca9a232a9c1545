#pragma once
// The unique ids (UIDL) of mails already handed on. A session that loses its QUIT, or a process that
// ends before it, leaves its deleted mails in the mailbox; their ids keep them from being delivered
// twice. Kept in a file when a path is given, so that a restart remembers them too.

#include "runtime/result.h"

#include <set>
#include <string>

namespace dovrel::pop3 {

class HandedOnStore {
public:
    // path empty: in memory only.
    explicit HandedOnStore(std::string path);

    // The ids belong to one mailbox ("user@host:port"); another mailbox starts empty.
    void use_mailbox(const std::string& mailbox);
    bool contains(const std::string& id) const { return m_ids.count(id) != 0; }
    // Remembers the id, written to the file before returning.
    Status add(const std::string& id);
    // Forgets the ids of mails that have left the mailbox.
    Status keep_only(const std::set<std::string>& present);

private:
    Status save() const;

    std::string m_path;
    bool m_loaded = false;
    std::string m_mailbox;
    std::set<std::string> m_ids;
};

} // namespace dovrel::pop3
