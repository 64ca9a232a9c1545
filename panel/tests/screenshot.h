#pragma once
// Saves a picture of a widget under <build>/screenshots/panel/ for a reviewer to look at.

#include "testsupport/scratch_env.h"

#include <QDir>
#include <QPixmap>
#include <QWidget>

namespace dovrel::panel::fakes {

inline bool save_screenshot(QWidget& widget, const QString& name) {
    const QString folder = QString::fromStdString(test::binary_dir()) + QStringLiteral("/screenshots/panel");
    QDir().mkpath(folder);
    return widget.grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace dovrel::panel::fakes
