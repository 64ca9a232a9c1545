#pragma once
// A program and its arguments as the NULL-terminated array that execve and posix_spawn take. The
// strings stay owned by the object, so it must outlive the start.

#include <string>
#include <vector>

namespace dovrel::platform {

class ArgvArray {
public:
    ArgvArray(const std::string& program, const std::vector<std::string>& arguments) : m_words(arguments) {
        m_words.insert(m_words.begin(), program);
        for (auto& word : m_words) m_pointers.push_back(word.data());
        m_pointers.push_back(nullptr);
    }
    ArgvArray(const ArgvArray&) = delete;
    ArgvArray& operator=(const ArgvArray&) = delete;

    char* const* get() const { return m_pointers.data(); }

private:
    std::vector<std::string> m_words;
    std::vector<char*> m_pointers;
};

} // namespace dovrel::platform
