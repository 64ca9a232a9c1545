#pragma once
// A registry write the user's step made and the registry refused, shown with the registry's error.

#include "runtime/result.h"

#include <QString>

class QWidget;

namespace dovrel::panel {

// The "Can't write to the registry" box; nothing when the write succeeded.
void show_write_failure(QWidget* parent, const QString& title, const Status& written);

} // namespace dovrel::panel
