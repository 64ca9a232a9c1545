/*
 * Sorts the items by converting them to UTF-8 standard strings, ordering those with
 * tcl::dictionary_sort and converting the sorted list back.
 */
#include "help/content/tcl_text.h"

#include "runtime/dictionary_order.h"

#include <string>
#include <vector>

namespace dovrel::help {

QStringList dictionary_sorted(const QStringList& items) {
    std::vector<std::string> texts;
    texts.reserve(static_cast<size_t>(items.size()));
    for (const QString& item : items) texts.push_back(item.toStdString());
    // The sort works in place on texts.
    tcl::dictionary_sort(texts);
    QStringList sorted;
    sorted.reserve(static_cast<qsizetype>(texts.size()));
    for (const std::string& text : texts) sorted.append(QString::fromStdString(text));
    return sorted;
}

} // namespace dovrel::help
