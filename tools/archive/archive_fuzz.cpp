// libFuzzer target: any bytes must give an archive or an error, and every file of an archive
// must read back or fail cleanly.

#include "runtime/archive.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void walk(const dovrel::archive::Archive& archive, const std::string& dir, int depth) {
    auto entries = archive.list_dir(dir);
    if (!entries || depth > 8) return;
    for (const auto& e : *entries) {
        const std::string path = dir.empty() ? e.name : dir + "/" + e.name;
        if (e.is_dir) walk(archive, path, depth + 1);
        else (void)archive.read_file(path, 1 << 20);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto archive = dovrel::archive::Archive::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (archive) walk(**archive, "", 0);
    return 0;
}
