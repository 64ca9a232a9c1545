/*
 * Installs the application-wide look once, guarded by a static flag. It wraps a fresh instance of
 * the current style in LookStyle, gives entries a white base with the selection colours, and
 * installs the Alt-letter guard.
 */
#include "widgets/desktop_look.h"

#include "widgets/alt_letter_guard.h"
#include "widgets/look_style.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

namespace gu {

QPalette entry_palette(QPalette palette) {
    // The Disabled group is left untouched, so disabled entries keep their original colours.
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Base, Qt::white);
        palette.setColor(group, QPalette::Highlight, selection_background);
        palette.setColor(group, QPalette::HighlightedText, selection_foreground);
    }
    return palette;
}

void install_desktop_look() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QApplication::setStyle(new LookStyle(QStyleFactory::create(QApplication::style()->name())));
    for (const char* field : {"QLineEdit", "QPlainTextEdit", "QTextEdit"}) {
        QApplication::setPalette(entry_palette(QApplication::palette(field)), field);
    }
    AltLetterGuard::install();
}

} // namespace gu
