#pragma once
// Tcl's dictionary order (lsort -dictionary) of the help index, as runtime/dictionary_order.h sorts.

#include <QStringList>

namespace dovrel::help {

// Case ignored except to break ties, digit runs compared as numbers.
QStringList dictionary_sorted(const QStringList& items);

} // namespace dovrel::help
