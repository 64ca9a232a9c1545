/*
 * Shows a critical box with the registry's error text when the write's Status failed, and nothing
 * when it succeeded.
 */
#include "panel/registry_write_failure.h"

#include "widgets/message_box.h"

namespace dovrel::panel {

void show_write_failure(QWidget* parent, const QString& title, const Status& written) {
    if (written) return;
    gu::MessageBox::critical(parent, title,
                             QStringLiteral("Can't write to the registry:\n\n") + QString::fromStdString(written.error()));
}

} // namespace dovrel::panel
