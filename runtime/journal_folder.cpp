#include "runtime/journal_folder.h"

#include "runtime/durable_file.h"
#include "runtime/regular_file.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace dovrel {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHeader = "dovrel journal 1\n";
constexpr std::string_view kTrailer = "\nend ";
constexpr std::string_view kRecordSuffix = ".rec";
constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::string_view kDamagedSuffix = ".damaged";

// The writing process's token: the time of its first record in milliseconds (so names sort by
// process) and its pid, taken anew so a forked child never passes for its parent.
std::string process_token() {
    static const long long first_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count();
    char text[48];
    std::snprintf(text, sizeof text, "%013lld-%d", first_ms, static_cast<int>(::getpid()));
    return std::string(text);
}

std::string next_name() {
    static std::atomic<unsigned long long> sequence{0};
    char text[32];
    std::snprintf(text, sizeof text, "-%010llu", ++sequence);
    return process_token() + text;
}


unsigned long crc_of(std::string_view payload) {
    return crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(payload.data()),
                 static_cast<uInt>(payload.size()));
}

// Anyone who can write the folder can put a FIFO there under a record's name: reading it must not
// hold up the thread that recovers (the COMM thread, before it opens the modem).
Result<std::string> read_limited(const std::string& path) {
    auto content = read_regular_file(path, JournalFolder::kMaxRecordBytes);
    if (!content) return make_error("cannot be read: " + content.error());
    return content;
}

} // namespace

std::string format_journal_record(const tcl::DictEntries& fields) {
    const std::string payload = tcl::merge_dict(fields);
    char trailer[64];
    std::snprintf(trailer, sizeof trailer, "%zu %08lx\n", payload.size(), crc_of(payload));
    return std::string(kHeader) + payload + std::string(kTrailer) + trailer;
}

Result<tcl::DictEntries> parse_journal_record(const std::string& content) {
    if (content.rfind(kHeader, 0) != 0) return make_error("no journal header");
    const auto trailer_at = content.rfind(kTrailer);
    if (trailer_at == std::string::npos || trailer_at < kHeader.size()) return make_error("no end line");
    std::size_t length = 0;
    unsigned long crc = 0;
    char newline = 0;
    const std::string trailer = content.substr(trailer_at + kTrailer.size());
    if (std::sscanf(trailer.c_str(), "%zu %8lx%c", &length, &crc, &newline) != 3 || newline != '\n') {
        return make_error("damaged end line");
    }
    const std::string_view payload(content.data() + kHeader.size(), trailer_at - kHeader.size());
    if (payload.size() != length) return make_error("length does not match");
    if (crc_of(payload) != crc) return make_error("checksum does not match");
    auto fields = tcl::split_dict(payload);
    if (!fields) return make_error("not a dictionary: " + fields.error());
    return std::move(*fields);
}

std::string journal_folder_path(const std::string& spool_base, const std::string& name) {
    return spool_base + ".journal/" + name;
}

JournalFolder::JournalFolder(std::string dir) : m_dir(std::move(dir)) {}

Result<std::string> JournalFolder::write(const tcl::DictEntries& fields, bool sync_folder_now) const {
    std::error_code ec;
    if (!fs::is_directory(m_dir, ec)) {
        const fs::path parent = fs::path(m_dir).parent_path();
        const bool parent_new = !fs::exists(parent, ec);
        fs::create_directories(m_dir, ec);
        if (ec) return make_error("cannot create " + m_dir + ": " + ec.message());
        fs::permissions(m_dir, fs::perms::owner_all, fs::perm_options::replace, ec);
        // A parent made here holds journals only: as private as they are, whatever the umask.
        if (parent_new) fs::permissions(parent, fs::perms::owner_all, fs::perm_options::replace, ec);
        // The new folder's own entry must be durable too.
        (void)durable::sync_folder(fs::path(m_dir).parent_path().string());
    }
    const std::string final_path = m_dir + "/" + next_name() + std::string(kRecordSuffix);
    auto file = durable::DurableFile::create(final_path, 0600);
    if (!file) return make_error(file.error());
    if (auto written = file->write(format_journal_record(fields)); !written) return make_error(written.error());
    if (auto placed = file->commit(sync_folder_now); !placed) return make_error(placed.error());
    return final_path;
}

Status JournalFolder::sync_folder() const { return durable::sync_folder(m_dir); }

void JournalFolder::remove(const std::string& path) {
    if (!path.empty()) (void)::unlink(path.c_str());
}

std::vector<JournalEntry> JournalFolder::recover(const SetAsideFn& set_aside) const {
    std::vector<std::string> names;
    std::error_code ec;
    const std::string own = process_token() + "-";
    for (const auto& item : fs::directory_iterator(m_dir, ec)) {
        const std::string name = item.path().filename().string();
        // This process's own records, and the files its other threads are writing right now.
        if (name.starts_with(own) || name.starts_with("." + own)) continue;
        if (name.ends_with(kRecordSuffix) || name.ends_with(kTempSuffix)) names.push_back(name);
    }
    // In the order of writing: a file still being written is named after its record, with a dot before.
    auto written_order = [](std::string_view name) { return name.starts_with('.') ? name.substr(1) : name; };
    std::sort(names.begin(), names.end(),
              [&](const std::string& a, const std::string& b) { return written_order(a) < written_order(b); });
    std::vector<JournalEntry> entries;
    for (const auto& name : names) {
        const std::string path = m_dir + "/" + name;
        auto content = read_limited(path);
        Result<tcl::DictEntries> fields =
            content ? parse_journal_record(*content) : Result<tcl::DictEntries>(make_error(content.error()));
        // A file still in progress: its process ended between the last write and putting it in place.
        // A record that reads back whole (its end line's length and checksum match) may be the only copy
        // of what it holds, a direct message that the modem never sends again, so it is taken like the
        // others; its source, if it still has it, gives it once more at worst.
        if (!fields && !name.ends_with(kRecordSuffix)) fields = make_error("its writing never ended");
        if (fields) {
            entries.push_back({path, std::move(*fields)});
            continue;
        }
        const std::string aside = path + std::string(kDamagedSuffix);
        if (::rename(path.c_str(), aside.c_str()) != 0) continue;  // reported when it can be moved
        if (set_aside) set_aside(aside, fields.error());
    }
    return entries;
}

} // namespace dovrel
