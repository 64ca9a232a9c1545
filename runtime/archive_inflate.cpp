/*
 * Applies the archive's stored-contents rule with zlib. decode_contents turns stored bytes back
 * into a file of an exact size, and encode_contents chooses what to store, compressing through
 * deflate_stream. Length is the only marker: stored bytes as long as the file are raw, and any
 * other length is a stream.
 */
#include "runtime/archive_inflate.h"

#include <zlib.h>

namespace dovrel::archive {

Result<std::string> decode_contents(std::string_view stored, size_t size, size_t max_size) {
    if (size > max_size) return make_error("file too large (" + std::to_string(size) + " bytes)");
    if (stored.size() == size) return std::string(stored);

    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return make_error("cannot start inflating");
    std::string out(size, '\0');
    char spare = 0;  // one byte past size shows a stream that is too long
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stored.data()));
    zs.avail_in = static_cast<uInt>(stored.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(size);
    int rc = Z_OK;
    bool overflow = false;
    // Output fills out first, then the one spare byte; a stream that keeps writing after spare is
    // full is too long. Example: size 10 with 11 inflated bytes fills out, then spare takes byte
    // 11, and the next round sees next_out past spare and sets overflow.
    while (rc == Z_OK) {
        if (zs.avail_out == 0) {
            if (zs.next_out == reinterpret_cast<Bytef*>(&spare) + 1) {
                overflow = true;
                break;
            }
            zs.next_out = reinterpret_cast<Bytef*>(&spare);
            zs.avail_out = 1;
        }
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc == Z_BUF_ERROR && zs.avail_in == 0) break;  // input ran out before the stream ended
    }
    const size_t produced = zs.total_out;
    const uInt left_in = zs.avail_in;
    inflateEnd(&zs);
    // A stream that ends right after filling spare has produced size + 1 bytes, so it is caught
    // here before the end-of-stream check.
    if (overflow || produced > size) return make_error("compressed contents inflate to more than " + std::to_string(size) + " bytes");
    if (rc != Z_STREAM_END) return make_error("corrupt compressed contents");
    if (produced != size) return make_error("compressed contents inflate to " + std::to_string(produced) + " bytes, not " + std::to_string(size));
    if (left_in != 0) return make_error("data after the end of the compressed contents");
    return out;
}

std::string deflate_stream(std::string_view data) {
    uLongf length = compressBound(static_cast<uLong>(data.size()));
    std::string packed(length, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &length, reinterpret_cast<const Bytef*>(data.data()),
                  static_cast<uLong>(data.size()), Z_BEST_COMPRESSION) != Z_OK) {
        // An empty result makes encode_contents store the file as it is.
        return std::string();
    }
    packed.resize(length);
    return packed;
}

std::string encode_contents(std::string_view file) {
    std::string packed = deflate_stream(file);
    // Equal length would read back as plain contents, so only a strictly shorter stream is kept.
    if (!packed.empty() && packed.size() < file.size()) return packed;
    return std::string(file);
}

} // namespace dovrel::archive
