#include "runtime/archive.h"

#include "runtime/archive_format.h"
#include "runtime/archive_inflate.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dovrel::archive {

namespace {

// Reads the catalog with a bounds check on every field.
class CatalogReader {
public:
    CatalogReader(const unsigned char* p, size_t n) : m_p(p), m_n(n) {}
    bool u32(std::uint32_t& out) {
        if (m_n - m_pos < 4) return false;
        out = get_be32(m_p + m_pos);
        m_pos += 4;
        return true;
    }
    bool name(std::string& out) {
        std::uint32_t len = 0;
        if (!u32(len) || len == 0 || len > max_name_length || m_n - m_pos < len) return false;
        out.assign(reinterpret_cast<const char*>(m_p + m_pos), len);
        m_pos += len;
        return true;
    }
    size_t left() const { return m_n - m_pos; }

private:
    const unsigned char* m_p;
    size_t m_n;
    size_t m_pos = 0;
};

bool valid_component(const std::string& name) {
    return name != "." && name != ".." && name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// The components of a relative path; empty ones ("a//b", leading "/") are skipped.
std::vector<std::string_view> split_path(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        if (slash > start) parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

} // namespace

Result<std::uint64_t> locate(std::string_view last, std::uint64_t file_size) {
    if (file_size < header_size + tail_size || last.size() < tail_size) return make_error(no_archive_text);
    auto tail = reinterpret_cast<const unsigned char*>(last.data() + last.size() - tail_size);
    if (std::memcmp(tail, tail_magic, 4) != 0) return make_error(no_archive_text);
    const std::uint64_t total = get_be32(tail + 12);
    if (total < header_size + tail_size || total > file_size) return make_error(no_archive_text);
    return file_size - total;
}

Archive::~Archive() {
    if (m_fd >= 0) ::close(m_fd);
}

Result<std::shared_ptr<const Archive>> Archive::open(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return make_error("cannot open " + path + ": " + std::strerror(errno));
    std::shared_ptr<Archive> self(new Archive);
    self->m_fd = fd;  // closed with the archive, also on every error below
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return make_error(path + " is no regular file");
    if (st.st_size < static_cast<off_t>(header_size + tail_size)) return make_error(no_archive_text);
    self->m_file_size = static_cast<std::uint64_t>(st.st_size);
    return load(std::move(self), st.st_mtime);
}

Result<std::shared_ptr<const Archive>> Archive::parse(std::string_view bytes, std::int64_t dir_mtime) {
    std::shared_ptr<Archive> self(new Archive);
    self->m_copy.assign(bytes);
    self->m_file_size = self->m_copy.size();
    return load(std::move(self), dir_mtime);
}

Result<std::string_view> Archive::file_bytes(std::uint64_t offset, size_t length, std::string& buffer) const {
    if (offset > m_file_size || length > m_file_size - offset) return make_error("archive read out of range");
    if (m_fd < 0) return std::string_view(m_copy).substr(size_t(offset), length);
    buffer.resize(length);
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(m_fd, buffer.data() + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return make_error(std::string("archive read failed: ") + std::strerror(errno));
        if (n == 0) return make_error("archive read failed: the file is shorter than it was");
        done += size_t(n);
    }
    return std::string_view(buffer);
}

Result<std::shared_ptr<const Archive>> Archive::load(std::shared_ptr<Archive> self, std::int64_t dir_mtime) {
    const std::uint64_t file_size = self->m_file_size;
    std::string buffer;
    if (file_size < tail_size) return make_error(no_archive_text);
    auto last = self->file_bytes(file_size - tail_size, tail_size, buffer);
    if (!last) return make_error(last.error());
    auto start = locate(*last, file_size);
    if (!start) return make_error(start.error());
    unsigned char tail[tail_size];
    std::memcpy(tail, last->data(), tail_size);
    self->m_image_size = *start;
    self->m_start = *start;
    self->m_length = size_t(file_size - *start);
    self->m_dir_mtime = dir_mtime;
    const size_t length = self->m_length;

    auto header = self->file_bytes(self->m_start, header_size, buffer);
    if (!header) return make_error(header.error());
    const auto* head = reinterpret_cast<const unsigned char*>(header->data());
    if (std::memcmp(head, header_magic, 4) != 0 || get_be32(head + 4) != length) return make_error("archive header does not match its tail");
    const std::uint32_t cat_offset = get_be32(tail + 4), cat_length = get_be32(tail + 8);
    if (cat_offset < header_size || cat_offset > length - tail_size || cat_length != length - tail_size - cat_offset) {
        return make_error("archive catalog out of range");
    }

    auto catalog = self->file_bytes(self->m_start + cat_offset, cat_length, buffer);
    if (!catalog) return make_error(catalog.error());
    CatalogReader in(reinterpret_cast<const unsigned char*>(catalog->data()), cat_length);
    std::uint32_t dir_count = 0;
    // Each dir row takes at least 13 bytes, so a count beyond that cannot be real.
    if (!in.u32(dir_count) || dir_count == 0 || dir_count > in.left() / 13) return make_error("archive catalog is corrupt");
    self->m_dirs.resize(dir_count);
    for (std::uint32_t d = 0; d < dir_count; ++d) {
        Dir& dir = self->m_dirs[d];
        std::uint32_t parent = 0, file_count = 0;
        if (!in.name(dir.name) || !in.u32(parent) || !in.u32(file_count)) return make_error("archive catalog is corrupt");
        dir.parent = static_cast<std::int32_t>(parent);
        if (d == 0 ? (dir.name != root_name || dir.parent != -1)
                   : (dir.parent < 0 || std::uint32_t(dir.parent) >= dir_count || std::uint32_t(dir.parent) == d || !valid_component(dir.name))) {
            return make_error("archive directory row " + std::to_string(d) + " is corrupt");
        }
        if (file_count > in.left() / 21) return make_error("archive catalog is corrupt");
        dir.files.resize(file_count);
        for (auto& f : dir.files) {
            if (!in.name(f.name) || !in.u32(f.size) || !in.u32(f.date) || !in.u32(f.offset) || !in.u32(f.stored)) {
                return make_error("archive catalog is corrupt");
            }
            if (!valid_component(f.name) || f.offset < header_size || f.offset > cat_offset || f.stored > cat_offset - f.offset) {
                return make_error("archive file row " + f.name + " is corrupt");
            }
        }
    }
    if (in.left() != 0) return make_error("archive catalog is corrupt");
    for (size_t d = 0; d < self->m_dirs.size(); ++d) {
        Dir& dir = self->m_dirs[d];
        for (size_t i = 0; i < dir.files.size(); ++i) dir.file_index.emplace(dir.files[i].name, i);
        if (d > 0) self->m_dirs[size_t(dir.parent)].child_dirs.emplace(dir.name, int(d));
    }
    return std::shared_ptr<const Archive>(std::move(self));
}

Result<int> Archive::find_dir(std::string_view path) const {
    int dir = 0;
    for (auto part : split_path(path)) {
        auto it = m_dirs[size_t(dir)].child_dirs.find(part);
        if (it == m_dirs[size_t(dir)].child_dirs.end()) return make_error("no such directory");
        dir = it->second;
    }
    return dir;
}

Result<Archive::Found> Archive::find(std::string_view path) const {
    auto parts = split_path(path);
    if (parts.empty()) return Found{0, nullptr};
    int dir = 0;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        auto it = m_dirs[size_t(dir)].child_dirs.find(parts[i]);
        if (it == m_dirs[size_t(dir)].child_dirs.end()) return make_error("no such file or directory");
        dir = it->second;
    }
    const Dir& last = m_dirs[size_t(dir)];
    if (auto f = last.file_index.find(parts.back()); f != last.file_index.end()) return Found{dir, &last.files[f->second]};
    if (auto d = last.child_dirs.find(parts.back()); d != last.child_dirs.end()) return Found{d->second, nullptr};
    return make_error("no such file or directory");
}

Result<Entry> Archive::stat(std::string_view path) const {
    auto found = find(path);
    if (!found) return make_error(found.error());
    if (found->file) return Entry{found->file->name, false, found->file->size, found->file->date, found->file->stored};
    return Entry{m_dirs[size_t(found->dir)].name, true, 0, m_dir_mtime, 0};
}

Result<std::string> Archive::read_file(std::string_view path, size_t max_size) const {
    auto found = find(path);
    if (!found) return make_error(found.error());
    if (!found->file) return make_error("is a directory");
    const File& f = *found->file;
    std::string buffer;
    auto stored = file_bytes(m_start + f.offset, f.stored, buffer);
    if (!stored) return make_error(std::string(path) + ": " + stored.error());
    auto text = decode_contents(*stored, f.size, max_size);
    if (!text) return make_error(std::string(path) + ": " + text.error());
    return text;
}

Result<std::vector<Entry>> Archive::list_dir(std::string_view path) const {
    auto dir = find_dir(path);
    if (!dir) return make_error(dir.error());
    std::vector<Entry> out;
    for (size_t d = 1; d < m_dirs.size(); ++d) {
        if (m_dirs[d].parent == *dir) out.push_back(Entry{m_dirs[d].name, true, 0, m_dir_mtime, 0});
    }
    for (const auto& f : m_dirs[size_t(*dir)].files) out.push_back(Entry{f.name, false, f.size, f.date, f.stored});
    return out;
}

} // namespace dovrel::archive
