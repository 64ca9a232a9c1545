/*
 * Collects folders and files into a flat table of folder rows, each naming its parent row, and
 * then serializes that table into archive bytes. dir_for is where every row is made, and add_dir
 * and add_raw_file (with add_file and add_tree through it) all reach rows through it, so each
 * folder is made once whatever order paths come in. build lays out a zeroed header, all stored
 * file bytes, the catalog and the tail, and fills the header last, once the total size is known.
 * append_to_executable uses read_image to drop an old archive before it writes the new one.
 */
#include "tools/archive/archive_writer.h"

#include "runtime/archive.h"
#include "runtime/archive_format.h"
#include "runtime/archive_inflate.h"
#include "runtime/durable_file.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace dovrel::archive {

namespace fs = std::filesystem;

namespace {

Result<std::string> read_whole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return make_error("cannot read " + path.string());
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Splits on '/' and drops empty pieces, so leading, trailing and doubled slashes vanish: "/a//b/"
// gives {a, b}, and "" or "/" gives nothing. The appended '/' flushes the last piece.
std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path + "/") {
        if (c == '/') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    return parts;
}

} // namespace

// Row 0 is the root, with parent -1 and the empty path as its key; every other key begins with
// '/', as dir_for builds it.
ArchiveWriter::ArchiveWriter() {
    m_dirs.push_back(Dir{std::string(root_name), -1, {}});
    m_dir_rows[""] = 0;
}

// Walks the path one component at a time and makes each missing folder with the previous row as
// its parent. On a fresh writer, "a/b" makes row 1 "a" (parent 0) and row 2 "b" (parent 1) under
// the keys "/a" and "/a/b" and returns 2; a later "a/c" reuses row 1. An empty path returns 0, the
// root.
Result<int> ArchiveWriter::dir_for(const std::string& path) {
    int row = 0;
    std::string so_far;
    for (const auto& part : components(path)) {
        // "." and ".." are refused, not resolved, and so are names longer than max_name_length.
        if (part == "." || part == ".." || part.size() > max_name_length) return make_error("bad path component: " + part);
        so_far += "/" + part;
        auto it = m_dir_rows.find(so_far);
        if (it == m_dir_rows.end()) {
            m_dirs.push_back(Dir{part, row, {}});
            it = m_dir_rows.emplace(so_far, int(m_dirs.size() - 1)).first;
        }
        row = it->second;
    }
    return row;
}

Status ArchiveWriter::add_dir(const std::string& path) {
    auto row = dir_for(path);
    if (!row) return make_error(row.error());
    return ok_status();
}

// The last component is the file name, and the ones before it name its folder, which is made as
// needed. The file is appended to that row's list, so adding the same path twice stores it twice.
Status ArchiveWriter::add_raw_file(const std::string& path, const std::string& stored, std::uint32_t size, std::uint32_t date) {
    auto parts = components(path);
    if (parts.empty() || parts.back() == "." || parts.back() == ".." || parts.back().size() > max_name_length) {
        return make_error("bad file path: " + path);
    }
    std::string dir_path;
    // Rebuilds the folder part with leading slashes, which components drops again inside dir_for.
    for (size_t i = 0; i + 1 < parts.size(); ++i) dir_path += "/" + parts[i];
    auto row = dir_for(dir_path);
    if (!row) return make_error(row.error());
    m_dirs[size_t(*row)].files.push_back(File{parts.back(), stored, size, date});
    return ok_status();
}

Status ArchiveWriter::add_file(const std::string& path, const std::string& contents, std::uint32_t date) {
    // The size must fit the catalog's 32-bit field; the stored bytes are whatever encode_contents
    // gives.
    if (contents.size() > 0xFFFFFFFFu) return make_error("file too large: " + path);
    return add_raw_file(path, encode_contents(contents), static_cast<std::uint32_t>(contents.size()), date);
}

// Paths in the archive are dest plus each entry's path relative to source_dir, written with '/'
// separators.
Status ArchiveWriter::add_tree(const std::string& source_dir, const std::string& dest) {
    std::error_code ec;
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(source_dir, fs::directory_options::follow_directory_symlink, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Regular files are only collected here, then sorted and added after the walk; folders are
        // added as they are met, so empty ones are kept.
        if (it->is_regular_file()) files.push_back(it->path());
        else if (it->is_directory()) {
            auto st = add_dir(dest + "/" + fs::relative(it->path(), source_dir).generic_string());
            if (!st) return st;
        }
    }
    // The walk stops at its first error, and that error is reported here.
    if (ec) return make_error("cannot walk " + source_dir + ": " + ec.message());
    std::sort(files.begin(), files.end());  // the same tree always gives the same archive
    for (const auto& file : files) {
        auto contents = read_whole(file);
        if (!contents) return make_error(contents.error());
        auto mtime = fs::last_write_time(file, ec);
        // The modification time in seconds since the Unix epoch is clamped to 0 through
        // 0xFFFFFFFF, so a date before 1970 is stored as 0.
        auto secs = std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::file_clock::to_sys(mtime).time_since_epoch()).count();
        auto st = add_file(dest + "/" + fs::relative(file, source_dir).generic_string(), *contents,
                           static_cast<std::uint32_t>(std::clamp<long long>(secs, 0, 0xFFFFFFFFll)));
        if (!st) return st;
    }
    return ok_status();
}

// Catalog layout: the row count, then for each row in row order its name, parent row and file
// count, then for each file its name, size, date, offset of its stored bytes from the archive
// start, and their length. A parent always comes before its children, because dir_for makes the
// parent first.
Result<std::string> ArchiveWriter::build() const {
    std::string out(header_size, '\0');
    std::string catalog;
    put_be32(catalog, static_cast<std::uint32_t>(m_dirs.size()));
    const auto put_name = [&](const std::string& name) {
        put_be32(catalog, static_cast<std::uint32_t>(name.size()));
        catalog += name;
    };
    for (const auto& dir : m_dirs) {
        put_name(dir.name);
        put_be32(catalog, static_cast<std::uint32_t>(dir.parent));
        put_be32(catalog, static_cast<std::uint32_t>(dir.files.size()));
        for (const auto& f : dir.files) {
            put_name(f.name);
            put_be32(catalog, f.size);
            put_be32(catalog, f.date);
            // The offset is taken before the bytes are appended, so it points at their first byte;
            // the first file starts at header_size.
            put_be32(catalog, static_cast<std::uint32_t>(out.size()));
            put_be32(catalog, static_cast<std::uint32_t>(f.stored.size()));
            out += f.stored;
            if (out.size() > 0xF0000000u) return make_error("archive too large");
        }
    }
    const auto catalog_offset = static_cast<std::uint32_t>(out.size());
    out += catalog;
    // total is the archive's full length including the tail; it is written in both the tail and
    // the header.
    const std::uint64_t total = out.size() + tail_size;
    if (total > 0xFFFFFFFFu) return make_error("archive too large");
    std::string tail(reinterpret_cast<const char*>(tail_magic), 4);
    put_be32(tail, catalog_offset);
    put_be32(tail, static_cast<std::uint32_t>(catalog.size()));
    put_be32(tail, static_cast<std::uint32_t>(total));
    out += tail;
    std::string header(reinterpret_cast<const char*>(header_magic), 4);
    put_be32(header, static_cast<std::uint32_t>(total));
    // The header goes in last because it carries the total, which is unknown until the catalog is
    // placed; it overwrites the zero bytes reserved at the start.
    out.replace(0, header_size, header);
    return out;
}

// locate finds where an appended archive begins; when it finds one, the bytes are cut there, and
// otherwise they are returned whole.
Result<std::string> read_image(const std::string& exe) {
    auto bytes = read_whole(exe);
    if (!bytes) return bytes;
    auto start = locate(*bytes, bytes->size());
    if (start) bytes->resize(*start);
    return bytes;
}

Status append_to_executable(const std::string& exe, const std::string& archive_bytes) {
    auto image = read_image(exe);
    if (!image) return make_error(image.error());
    std::error_code ec;
    // The permission bits, masked to 07777, are carried into the rewritten file so the executable
    // keeps its mode.
    const auto perms = fs::status(exe, ec).permissions();
    if (ec) return make_error("cannot stat " + exe + ": " + ec.message());
    const std::string bytes = *image + archive_bytes;
    return durable::write_file(exe, bytes, static_cast<mode_t>(perms) & 07777);
}

} // namespace dovrel::archive
