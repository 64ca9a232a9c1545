#pragma once
// A rendered help page as text, for tables of expected renderings: one line per block,
//   "@<wrapped margin>,<first-line margin>" when indented, then the pieces joined by "|": text (or
//   "[picture]"), its tags in braces and "->target" on a link. Link tags show as "link#".

#include <QString>
#include <QTextDocument>

namespace dovrel::help::test {

QString dump_document(const QTextDocument& document, bool exact_link_tags = false);

} // namespace dovrel::help::test
