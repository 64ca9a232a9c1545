#pragma once
// GMime for every part that reads or writes mail: one initialisation for the whole process, and an
// owner for GMime's reference-counted objects.

#include <gmime/gmime.h>

#include <memory>

namespace dovrel::gmime {

// Initialises GMime once, whichever thread asks first.
void ensure_initialised();

struct Unref {
    void operator()(gpointer object) const {
        if (object != nullptr) g_object_unref(object);
    }
};

template <typename T>
using Ptr = std::unique_ptr<T, Unref>;

} // namespace dovrel::gmime
