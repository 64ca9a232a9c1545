// Build-time tool: builds the archive of the program's own files and appends it to the executable.
//   dovrel-archive build <out> <source dir>[=<archive dir>]...
//   dovrel-archive append <executable> <archive>

#include "tools/archive/archive_writer.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Prints the message with the tool's prefix and returns 1, so each failure path ends with return
// fail(...) and the process exits nonzero.
int fail(const std::string& text) {
    std::fprintf(stderr, "dovrel-archive: %s\n", text.c_str());
    return 1;
}

// Arguments from the third on are source folders, each optionally followed by =archive dir:
// docs=share/doc puts the tree docs under share/doc, and a bare docs puts it at the root. The
// first failing tree ends the build before anything is written.
int build(int argc, char** argv) {
    dovrel::archive::ArchiveWriter writer;
    for (int i = 3; i < argc; ++i) {
        std::string arg = argv[i];
        std::string dest;
        if (auto eq = arg.find('='); eq != std::string::npos) {
            dest = arg.substr(eq + 1);
            arg.resize(eq);
        }
        if (auto st = writer.add_tree(arg, dest); !st) return fail(st.error());
    }
    auto bytes = writer.build();
    if (!bytes) return fail(bytes.error());
    // Truncation leaves no tail of an older, longer file; the stream state checked after close
    // also catches write and flush errors.
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << *bytes;
    out.close();
    return out ? 0 : fail(std::string("cannot write ") + argv[2]);
}

// Reads the archive file whole as bytes and hands them to append_to_executable, which strips any
// archive the executable already ends with.
int append(const char* exe, const char* archive) {
    std::ifstream in(archive, std::ios::binary);
    if (!in) return fail(std::string("cannot read ") + archive);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (auto st = dovrel::archive::append_to_executable(exe, bytes.str()); !st) return fail(st.error());
    return 0;
}

} // namespace

// A missing or unknown command, or a wrong argument count, prints the usage and exits 1; build
// needs at least the output path.
int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "build" && argc >= 3) return build(argc, argv);
    if (command == "append" && argc == 4) return append(argv[2], argv[3]);
    return fail("usage: dovrel-archive build <out> <dir>[=<archive dir>]... | append <executable> <archive>");
}
