#pragma once
// The stored-contents rule of the archive: contents as long as the file are the file itself;
// any other length is a zlib stream (RFC 1950) that must inflate to exactly the file's size.

#include "runtime/result.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace dovrel::archive {

// The file's bytes from its stored contents. Fails on a corrupt stream, a stream that inflates to
// another length than size, trailing bytes after the stream, or a size above max_size.
Result<std::string> decode_contents(std::string_view stored, size_t size, size_t max_size);

// A zlib stream of data (whatever its length).
std::string deflate_stream(std::string_view data);

// The contents to store for a file: a zlib stream when that is shorter than the file, else the file.
std::string encode_contents(std::string_view file);

} // namespace dovrel::archive
