// The archive container: layout, the stored-contents rule, bounds checks and mutated archives.

#include "runtime/archive.h"
#include "runtime/archive_format.h"
#include "runtime/archive_inflate.h"
#include "tools/archive/archive_writer.h"

#include <gtest/gtest.h>

#include <random>

namespace dovrel::archive {
namespace {

// A failed build is reported through EXPECT and yields an empty string, so the test goes on and
// fails later at parsing.
std::string built(ArchiveWriter& writer) {
    auto bytes = writer.build();
    EXPECT_TRUE(bytes.ok()) << bytes.error();
    return bytes.value_or("");
}

// Three files with mtimes 1000, 2000 and 3000, one of them 5000 bytes that deflate shrinks, and an
// empty directory; "lib" ends up holding two directories.
std::string sample_archive() {
    ArchiveWriter w;
    EXPECT_TRUE(w.add_file("boot.tcl", "proc tclInit {} {}\n", 1000).ok());
    EXPECT_TRUE(w.add_file("lib/tcl8.6/init.tcl", std::string(5000, 'x'), 2000).ok());
    EXPECT_TRUE(w.add_file("lib/APPVERSION/pkgIndex.tcl", "package ifneeded APPVERSION 1.87 {}\n", 3000).ok());
    EXPECT_TRUE(w.add_dir("empty").ok());
    return built(w);
}

TEST(ArchiveLayout, HeaderTailAndRootRow) {
    // Bytes ahead of the archive, so parse has to find the archive from the file's end and report
    // their count as image_size.
    const std::string image = "\x7f" "ELF pretend executable image";
    const std::string arc = sample_archive();
    const std::string file = image + arc;
    // The header is a 4-byte magic followed by the archive's total length as a big-endian 32-bit
    // number at offset 4.
    ASSERT_EQ(arc.substr(0, 4), std::string("JL\x1A\x00", 4));
    EXPECT_EQ(get_be32(reinterpret_cast<const unsigned char*>(arc.data()) + 4), arc.size());
    // The tail holds the catalog offset at +4 and repeats the total length at +12.
    const auto* tail = reinterpret_cast<const unsigned char*>(arc.data() + arc.size() - tail_size);
    EXPECT_EQ(get_be32(tail + 12), arc.size());
    // Row 0 of the catalog: "<root>", parent -1.
    const auto* catalog = reinterpret_cast<const unsigned char*>(arc.data()) + get_be32(tail + 4);
    // A row holds the name length at +4 and the name at +8; the parent follows the 6-byte name at
    // +14.
    EXPECT_EQ(get_be32(catalog + 4), 6u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(catalog + 8), 6), "<root>");
    EXPECT_EQ(get_be32(catalog + 14), 0xFFFFFFFFu);

    // The second argument becomes the root's mtime, which stat("") reports as 42 below.
    auto a = Archive::parse(file, 42);
    ASSERT_TRUE(a.ok()) << a.error();
    EXPECT_EQ((*a)->image_size(), image.size());
    EXPECT_EQ((*a)->read_file("lib/tcl8.6/init.tcl").value_or(""), std::string(5000, 'x'));
    auto boot = (*a)->stat("boot.tcl");
    ASSERT_TRUE(boot.ok());
    EXPECT_EQ(boot->mtime, 1000);
    EXPECT_EQ(boot->stored, boot->size) << "small files are stored plain";
    auto init = (*a)->stat("lib/tcl8.6/init.tcl");
    EXPECT_LT(init->stored, init->size) << "a file that deflate shrinks is stored compressed";
    // "lib" holds "tcl8.6" and "APPVERSION", both directories.
    auto lib = (*a)->list_dir("lib");
    ASSERT_TRUE(lib.ok());
    ASSERT_EQ(lib->size(), 2u);
    EXPECT_TRUE((*lib)[0].is_dir);
    EXPECT_EQ((*a)->stat("empty")->is_dir, true);
    EXPECT_EQ((*a)->stat("")->mtime, 42);
}

struct PathCase {
    const char* name;
    const char* path;
    bool found;
};

class ArchivePaths : public testing::TestWithParam<PathCase> {};

TEST_P(ArchivePaths, Resolve) {
    auto a = Archive::parse(sample_archive());
    ASSERT_TRUE(a.ok());
    // Leading and doubled slashes are ignored, ".." is not interpreted, and names compare
    // case-sensitively.
    EXPECT_EQ((*a)->stat(GetParam().path).ok(), GetParam().found);
}

INSTANTIATE_TEST_SUITE_P(Rows, ArchivePaths, testing::Values(
    PathCase{"plain", "lib/tcl8.6/init.tcl", true},
    PathCase{"leading_slash", "/lib/tcl8.6/init.tcl", true},
    PathCase{"double_slash", "lib//tcl8.6/init.tcl", true},
    PathCase{"dot_dot_is_no_escape", "lib/../boot.tcl", false},
    PathCase{"file_as_directory", "boot.tcl/x", false},
    PathCase{"case_differs", "BOOT.TCL", false},
    PathCase{"missing", "lib/nothing", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The stored-contents rule: stored length == size means plain, any other length is a zlib stream
// that must inflate to exactly size.
struct ContentsCase {
    const char* name;
    std::string stored;
    size_t size;
    bool ok;
    std::string expected;
};

class StoredContents : public testing::TestWithParam<ContentsCase> {};

TEST_P(StoredContents, Decode) {
    const auto& c = GetParam();
    // The limit is 1 << 20 = 1048576 bytes, so the last row's size of 2 << 20 is refused whatever
    // the stored bytes are.
    auto text = decode_contents(c.stored, c.size, 1 << 20);
    ASSERT_EQ(text.ok(), c.ok) << text.error();
    if (c.ok) {
        EXPECT_EQ(*text, c.expected);
    }
}

// Built once at static initialisation; its length differs from 100, so it is read as a stream.
const std::string hello_stream = deflate_stream(std::string(100, 'h'));

// Each row's name becomes its test name through the lambda below.
INSTANTIATE_TEST_SUITE_P(Rows, StoredContents, testing::Values(
    ContentsCase{"plain_small", "abc", 3, true, "abc"},
    ContentsCase{"empty_plain", "", 0, true, ""},
    ContentsCase{"stream_inflates_to_size", hello_stream, 100, true, std::string(100, 'h')},
    // A zlib stream whose length equals size is taken as the file itself: the rule decides by length alone.
    ContentsCase{"stream_with_length_of_size_is_plain", hello_stream, hello_stream.size(), true, hello_stream},
    ContentsCase{"stream_shorter_than_size", hello_stream, 101, false, ""},
    ContentsCase{"stream_longer_than_size", hello_stream, 99, false, ""},
    ContentsCase{"corrupt_stream", "\x78\x9c garbage!", 40, false, ""},
    ContentsCase{"truncated_stream", hello_stream.substr(0, hello_stream.size() - 3), 100, false, ""},
    ContentsCase{"bytes_after_stream", hello_stream + "zz", 100, false, ""},
    ContentsCase{"empty_stream_of_nothing", deflate_stream(""), 0, true, ""},
    ContentsCase{"size_above_limit", "x", 2u << 20, false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct EncodeCase {
    const char* name;
    std::string file;
    bool compressed;
};

class EncodeRule : public testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeRule, StoredPlainUnlessShorter) {
    const auto& c = GetParam();
    // A file is stored compressed only when that is strictly shorter, so the compressed flag
    // equals stored.size() < file.size().
    const std::string stored = encode_contents(c.file);
    EXPECT_EQ(stored.size() < c.file.size(), c.compressed);
    EXPECT_EQ(decode_contents(stored, c.file.size(), 1 << 20).value_or("<error>"), c.file);
}

// The fixed seed of 7 gives the same bytes on every run; such bytes do not compress.
std::string random_bytes(size_t n) {
    std::mt19937 rng(7);
    std::string s(n, '\0');
    for (auto& ch : s) ch = char(rng());
    return s;
}

INSTANTIATE_TEST_SUITE_P(Rows, EncodeRule, testing::Values(
    EncodeCase{"empty", "", false},
    EncodeCase{"tiny_text", "set x 1", false},
    EncodeCase{"random_bytes_do_not_shrink", random_bytes(2000), false},
    EncodeCase{"repetitive_text", std::string(3000, 'a') + "end", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Damaged archives are refused with an error, never read out of bounds.
struct DamageCase {
    const char* name;
    // Captureless lambdas convert to this plain function pointer.
    std::string (*damage)(std::string);
};

class DamagedArchive : public testing::TestWithParam<DamageCase> {};

// Overwrites 4 bytes at pos with v in big-endian order, leaving the length unchanged.
void put_at(std::string& s, size_t pos, std::uint32_t v) {
    std::string b;
    put_be32(b, v);
    s.replace(pos, 4, b);
}

TEST_P(DamagedArchive, Refused) {
    auto a = Archive::parse(GetParam().damage("IMAGE" + sample_archive()));
    EXPECT_FALSE(a.ok());
}

// With the 5-byte "IMAGE" prefix the header starts at index 5, so s[5] is the first magic byte and
// s[12] is the last byte of the header length. The tail's last 4 bytes are the total length, and
// size - 12 is the catalog offset, set here to 2, inside the header.
INSTANTIATE_TEST_SUITE_P(Rows, DamagedArchive, testing::Values(
    DamageCase{"last_byte_cut", [](std::string s) { s.pop_back(); return s; }},
    DamageCase{"no_archive", [](std::string) { return std::string("just an executable image with nothing appended"); }},
    DamageCase{"header_magic", [](std::string s) { s[5] = 'X'; return s; }},
    DamageCase{"header_length", [](std::string s) { s[5 + 7] ^= 1; return s; }},
    DamageCase{"total_beyond_file", [](std::string s) { put_at(s, s.size() - 4, std::uint32_t(s.size() + 1)); return s; }},
    DamageCase{"catalog_offset_in_header", [](std::string s) { put_at(s, s.size() - 12, 2); return s; }},
    DamageCase{"catalog_length", [](std::string s) { put_at(s, s.size() - 8, 0x7FFFFFFF); return s; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DamagedArchive, FileOffsetBeyondContentsRefused) {
    ArchiveWriter w;
    // A raw file is stored exactly as given: 3 stored bytes for a size of 3.
    ASSERT_TRUE(w.add_raw_file("a", "xyz", 3, 0).ok());
    std::string s = built(w);
    // The one file row ends with offset and stored length, 16 + 8 bytes before the end.
    put_at(s, s.size() - tail_size - 8, std::uint32_t(s.size()));
    EXPECT_FALSE(Archive::parse(s).ok());
}

// The depth bound stops a mutated catalog whose rows loop back on themselves from recursing
// without end; reads are capped at 1 << 20 bytes.
void read_everything(const Archive& a, const std::string& dir, int depth) {
    auto entries = a.list_dir(dir);
    if (!entries || depth > 8) return;
    for (const auto& e : *entries) {
        const std::string path = dir.empty() ? e.name : dir + "/" + e.name;
        if (e.is_dir) read_everything(a, path, depth + 1);
        else (void)a.read_file(path, 1 << 20);
    }
}

// Random byte changes, cuts and insertions: every one gives an archive or an error (ASan/UBSan in CI
// show any read out of bounds).
TEST(MutatedArchive, NeverCrashes) {
    const std::string base = "IMG" + sample_archive();
    std::mt19937 rng(12345);
    int parsed = 0;
    // The fixed seed 12345 makes all 3000 rounds repeat identically on every run.
    for (int i = 0; i < 3000; ++i) {
        std::string s = base;
        // Each round applies 1 to 4 edits: overwrite, single-bit flip, erasing 1 to 8 bytes, or
        // inserting one byte.
        const int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            const size_t pos = rng() % s.size();
            switch (rng() % 4) {
            case 0: s[pos] = char(rng()); break;
            case 1: s[pos] ^= char(1u << (rng() % 8)); break;
            case 2: s.erase(pos, 1 + rng() % 8); break;
            default: s.insert(pos, 1, char(rng())); break;
            }
            // An erase can empty the string, and rng() % s.size() on an empty string would divide
            // by zero.
            if (s.empty()) s = "x";
        }
        auto a = Archive::parse(s);
        if (a) {
            ++parsed;
            read_everything(**a, "", 0);
        }
    }
    // The count is only reported; the test fails only if parsing or reading crashes.
    SUCCEED() << parsed << " mutated archives still parsed";
}

} // namespace
} // namespace dovrel::archive
