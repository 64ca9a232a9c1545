#pragma once
// The label rule of menus and dialogs: the first "&" not followed by a second "&" marks the hotkey
// letter, "&&" shows one "&", any other single "&" is dropped. Qt's own rule differs (it takes the
// last marker and keeps stray ones), so labels are normalised before Qt sees them.

#include <QString>

namespace gu {

struct UnderlinedLabel {
    QString text;       // what is shown
    int underline = -1; // index of the hotkey letter in text, -1 for none
};

// Applies the rule to a label.
UnderlinedLabel under_amp(const QString& label);

// The same label in Qt's mnemonic form: every "&" of the shown text doubled and one "&" before
// the hotkey letter.
QString qt_mnemonic_text(const QString& label);

// A text (a file name, say) to be shown literally inside a label: every "&" doubled.
QString escape_ampersands(const QString& text);

// The label of a numbered recent-file entry: the digit is the hotkey, the file name is shown as it is.
QString recent_file_label(int number, const QString& path);

// Shown texts pass through the message catalogue; none is installed, so texts come back unchanged.
QString shown_text(const QString& text);

} // namespace gu
