#pragma once
// The running program's own archive (the one appended to the executable, mounted at the kit path),
// for C++ code that serves its files: help topics, web pages, settings pages.
//
//   auto kit = dovrel::archive::executable_archive();
//   if (!kit) return make_error(kit.error());
//   auto page = (*kit)->read_file("htdocs/index.html", 1 << 20);   // Result<std::string>
//   auto topics = (*kit)->list_dir("dovrel/doc");                   // Result<std::vector<Entry>>
//
// Test programs have no archive of their own: call dovrel::kit::set_kit_path() with the build's
// dovrel.archive (DOVREL_BINARY_DIR) before the first interpreter or archive use.

#include "runtime/archive.h"

namespace dovrel::archive {

// Opens and mounts the kit on first use (see runtime/kit_startup.h); error when there is none.
Result<std::shared_ptr<const Archive>> executable_archive();

} // namespace dovrel::archive
