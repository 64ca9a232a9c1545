#pragma once
// A read-only Tcl channel over bytes held in memory: how a file of the archive is served once it has
// been read (and inflated) whole.

#include <string>

struct Tcl_Channel_;

namespace dovrel::archive {

// A new unregistered readable, seekable channel over contents.
Tcl_Channel_* open_memory_channel(std::string contents);

} // namespace dovrel::archive
