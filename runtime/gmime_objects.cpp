/*
 * Runs g_mime_init once per process through std::call_once.
 */
#include "runtime/gmime_objects.h"

#include <mutex>

namespace dovrel::gmime {

void ensure_initialised() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

} // namespace dovrel::gmime
