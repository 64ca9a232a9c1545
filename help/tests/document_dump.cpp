/*
 * Turns rendered documents and page bodies into plain text for the tests' expected renderings.
 * dump_document walks every block and fragment. It reads back the tags and link target the
 * renderer stored in each character format, and the margins of each block format. describe_body
 * and describe_runs spell out a PageBody the way the tests write it.
 */
#include "help/tests/document_dump.h"

#include "help/markup/text_tags.h"

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextImageFormat>

namespace dovrel::help::test {

QString dump_document(const QTextDocument& document, bool exact_link_tags) {
    static const QRegularExpression link_tag(QStringLiteral("^link[01]_[01]$"));
    QStringList lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QStringList pieces;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            QString piece;
            if (format.isImageFormat()) {
                QString name = format.toImageFormat().name();
                name.remove(QStringLiteral("help-picture:"));
                // Neighbouring images with the same format merge into one fragment of one
                // character each, so the name is repeated once per picture.
                piece = QStringLiteral("[%1]").arg(name).repeated(fragment.length());
            } else {
                piece = fragment.text();
            }
            QStringList tags = format.property(kTagsProperty).toStringList();
            // Unless exact tags are asked for, link0_0 to link1_1 all become link#, so the
            // expected texts don't depend on which of them a link got.
            if (!exact_link_tags) tags.replaceInStrings(link_tag, QStringLiteral("link#"));
            if (!tags.isEmpty()) piece += QLatin1Char('{') + tags.join(QLatin1Char(',')) + QLatin1Char('}');
            const QString url = format.property(kUrlProperty).toString();
            if (!url.isEmpty()) piece += QStringLiteral("->") + url;
            pieces.append(piece);
        }
        const QTextBlockFormat format = block.blockFormat();
        const int wrapped = static_cast<int>(format.leftMargin());
        // Undoes paragraph_block_format: a margin of 40 with an indent of -20 shows as @40,20.
        const int first = static_cast<int>(format.leftMargin() + format.textIndent());
        QString line;
        if (wrapped != 0 || first != 0) line = QStringLiteral("@%1,%2 ").arg(wrapped).arg(first);
        line += pieces.join(QLatin1Char('|'));
        lines.append(line);
    }
    // The last block is the empty one after the final line end.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines.join(QLatin1Char('\n'));
}

QString describe_runs(const std::vector<TextRun>& runs) {
    QString text;
    for (const TextRun& run : runs) text += run.bold ? QStringLiteral("**") + run.text + QStringLiteral("**") : run.text;
    return text;
}

QString describe_body(const PageBody& body) {
    QStringList lines;
    for (const PageLine& line : body) {
        if (const auto* markup = std::get_if<QString>(&line)) {
            lines.append(*markup);
        } else {
            const TextLine& text = std::get<TextLine>(line);
            // An indent of 2 gives four blanks, as on a markup line.
            lines.append(QString(text.indent * 2, u' ') + QStringLiteral("(text) ") + describe_runs(text.runs));
        }
    }
    return lines.join(u'\n');
}

} // namespace dovrel::help::test
