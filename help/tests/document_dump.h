#pragma once
// A rendered help page as text, for tables of expected renderings: one line per block,
//   "@<wrapped margin>,<first-line margin>" when indented, then the pieces joined by "|": text (or
//   "[picture]"), its tags in braces and "->target" on a link. Link tags show as "link#".

#include "help/markup/page_body.h"

#include <QString>
#include <QTextDocument>

namespace dovrel::help::test {

QString dump_document(const QTextDocument& document, bool exact_link_tags = false);

// A page body as text, one line per line: a markup line as it stands, a text line as its indent in
// blanks, "(text) " and its runs, the bold ones between double asterisks.
QString describe_body(const PageBody& body);
// Runs of text with the bold ones between double asterisks.
QString describe_runs(const std::vector<TextRun>& runs);

} // namespace dovrel::help::test
