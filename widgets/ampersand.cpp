/*
 * Turns labels written with the "&" rule into shown text with an underline index, and back into
 * Qt's mnemonic form. under_amp does the parsing in two passes, and qt_mnemonic_text builds on its
 * result. escape_ampersands protects literal text before it is placed in a label.
 */
#include "widgets/ampersand.h"

#include <QCoreApplication>

namespace gu {

UnderlinedLabel under_amp(const QString& label) {
    // Find the marker: the first "&" not immediately followed by another; "&&" pairs are skipped whole.
    int marker = -1;
    // First pass, only to find the marker. For "a&&b&c", the pair at 1–2 is skipped whole and the
    // "&" at 4 becomes the marker.
    for (int i = 0; i < label.size(); ++i) {
        if (label[i] != u'&') continue;
        if (i + 1 < label.size() && label[i + 1] == u'&') {
            ++i;
            continue;
        }
        marker = i;
        break;
    }
    if (marker < 0) return {label, -1};

    UnderlinedLabel out;
    for (int i = 0; i < label.size(); ++i) {
        if (label[i] != u'&') {
            out.text += label[i];
            continue;
        }
        if (i + 1 < label.size() && label[i + 1] == u'&') {
            out.text += u'&';
            ++i;
        } else if (i == marker && i + 1 < label.size()) {
            out.underline = int(out.text.size());
        }
        // any other single "&" is dropped
    }
    return out;
}

// The underline goes back as one "&", and each shown "&" is doubled, so "a&bc" with underline 3
// becomes "a&&b&c" again.
QString qt_mnemonic_text(const QString& label) {
    const UnderlinedLabel shown = under_amp(label);
    QString out;
    for (int i = 0; i < shown.text.size(); ++i) {
        if (i == shown.underline) out += u'&';
        if (shown.text[i] == u'&') out += u'&';
        out += shown.text[i];
    }
    return out;
}

QString escape_ampersands(const QString& text) {
    QString out = text;
    out.replace(u'&', QStringLiteral("&&"));
    return out;
}

// recent_file_label(3, "R&D.txt") gives "&3 R&&D.txt", so only the digit can become the hotkey.
QString recent_file_label(int number, const QString& path) {
    return QStringLiteral("&%1 %2").arg(number).arg(escape_ampersands(path));
}

QString shown_text(const QString& text) {
    return QCoreApplication::translate("dovrel", text.toUtf8().constData());
}

} // namespace gu
