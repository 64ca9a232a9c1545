/*
 * Derives the status text, the install button's state and whether Start is possible from stored
 * facts about the port's last installed rules compared with the edited file.
 */
#include "panel/status_line.h"

#include <QFileInfo>

namespace dovrel::panel {

StatusLine status_line(const StatusFacts& facts) {
    StatusLine line;
    line.text = facts.running ? QStringLiteral("Running; ") : QStringLiteral("Stopped; ");
    // A missing name, mtime or active rule file counts as never installed: install is offered and
    // Start stays off.
    if (!facts.last_file_name || !facts.last_file_mtime || !facts.active_rule_file_exists) {
        line.text += QStringLiteral("never used.");
        line.install_enabled = true;
        line.start_possible = false;
        return line;
    }
    if (facts.edited_file.isEmpty() || facts.edited_file != *facts.last_file_name) {
        line.text += QStringLiteral(" uses another file [%1].").arg(QFileInfo(*facts.last_file_name).fileName());
        line.install_enabled = true;
        line.other_file = *facts.last_file_name;
        return line;
    }
    // The file counts as the same version only when the edited mtime, as decimal text, equals the
    // stored text, e.g. 1234 against "1234"; a missing edited mtime means an old version.
    const bool same_version = facts.edited_mtime && QString::number(*facts.edited_mtime) == *facts.last_file_mtime;
    if (!same_version) {
        line.text += QStringLiteral(" uses old version of this file.");
        line.install_enabled = true;
    } else if (facts.unsaved) {
        line.text += QStringLiteral(" uses saved version of this file.");
        line.install_enabled = true;
    } else {
        line.text += QStringLiteral(" uses this file.");
    }
    return line;
}

} // namespace dovrel::panel
