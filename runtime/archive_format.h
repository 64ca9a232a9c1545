#pragma once
// Byte layout of the archive appended to the executable. The archive runs from the end of the
// executable image to the end of the file:
//   header   8 bytes  "JL" 0x1A 0x00, total length (big-endian 32-bit, header to tail inclusive)
//   contents          the stored bytes of every file, one after the other
//   catalog           the dirs view (below)
//   tail    16 bytes  "DVKT", catalog offset, catalog length, total length (all big-endian 32-bit)
// The tail is found at the end of the file; the archive starts at file size - total length.
// Offsets are counted from the start of the archive.
// Catalog: u32 dir count, then per dir: name (u32 length + bytes), parent (i32, -1 for row 0
// "<root>"), u32 file count, then per file: name, size, date (seconds since 1970, u32),
// offset and stored length of its contents. Stored length == size: the contents are the file;
// otherwise they are a zlib stream that inflates to exactly size bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dovrel::archive {

inline constexpr unsigned char header_magic[4] = {'J', 'L', 0x1A, 0x00};
inline constexpr unsigned char tail_magic[4] = {'D', 'V', 'K', 'T'};
inline constexpr size_t header_size = 8;
inline constexpr size_t tail_size = 16;
inline constexpr std::string_view root_name = "<root>";
// Longest name of one path component.
inline constexpr size_t max_name_length = 255;

inline std::uint32_t get_be32(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}

inline void put_be32(std::string& out, std::uint32_t value) {
    out.push_back(char(value >> 24));
    out.push_back(char(value >> 16));
    out.push_back(char(value >> 8));
    out.push_back(char(value));
}

} // namespace dovrel::archive
