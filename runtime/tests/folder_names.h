#pragma once
// The names in a folder, sorted: what the durable write's tests look at after a save.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace dovrel::test {

inline std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace dovrel::test
