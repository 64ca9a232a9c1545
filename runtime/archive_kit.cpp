/*
 * Returns the program's archive once kit::start_kit has run, passing on start_kit's error.
 */
#include "runtime/archive_kit.h"

#include "runtime/archive_fs.h"
#include "runtime/kit_startup.h"

namespace dovrel::archive {

Result<std::shared_ptr<const Archive>> executable_archive() {
    if (auto started = kit::start_kit(); !started) return make_error(started.error());
    return mounted_archive();
}

} // namespace dovrel::archive
