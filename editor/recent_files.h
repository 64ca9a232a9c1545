#pragma once
// The list of recently used rule files: at most five, newest first; a file already listed keeps
// its place. The settings store of the widget library keeps it across runs once it is wired in
// (set_store); until then the list lives as long as the editor.

#include <functional>
#include <string>
#include <vector>

namespace dovrel::editor {

class RecentFiles {
public:
    static constexpr size_t kRingSize = 5;

    struct Store {
        std::function<std::vector<std::string>()> read;  // newest first
        std::function<void(const std::string&)> push;
    };

    std::vector<std::string> entries() const;
    void add(const std::string& path);
    void set_store(Store store) { m_store = std::move(store); }

private:
    Store m_store;
    std::vector<std::string> m_entries;  // newest first, while no store is set
};

} // namespace dovrel::editor
