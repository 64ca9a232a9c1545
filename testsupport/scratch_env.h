#pragma once
// Every test process runs with its machine root and XDG folders inside one scratch folder of its own,
// so no test reads or writes the real registry, spool or sockets.

#include <string>

namespace dovrel::test {

// The process's scratch folder (created by the test main; removed at exit unless DOVREL_KEEP_SCRATCH is set).
const std::string& scratch_dir();

// A fresh empty folder below the scratch folder.
std::string make_scratch_subdir(const std::string& name);

// Sets DOVREL_ROOT, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_RUNTIME_DIR and HOME below the scratch folder.
void install_scratch_environment();

// True when the run asks for verbose test logs (DOVREL_TEST_VERBOSE set).
bool verbose();

// The whole content of a file ("" when it cannot be read).
std::string read_text_file(const std::string& path);

// The dovrel executable of the build tree.
std::string dovrel_executable();

// The folders CTest hands over: source tree and build tree.
std::string source_dir();
std::string binary_dir();

} // namespace dovrel::test
