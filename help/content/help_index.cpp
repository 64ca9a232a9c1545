/*
 * Maps the title line of each readable topic file to its file name less the extension, then writes
 * the titles in dictionary order as markup list items under a level-1 heading.
 */
#include "help/content/help_index.h"

#include "help/content/tcl_text.h"
#include "help/content/topic.h"

#include <QHash>

namespace dovrel::help {

GeneratedPage generate_index(const HelpDirectory& directory) {
    QHash<QString, QString> topic_of_title;
    for (const QString& file : directory.topic_files()) {
        auto bytes = directory.read(file);
        if (!bytes) continue;
        topic_of_title.insert(title_line(*bytes), file.chopped(4));
    }
    QString body = QStringLiteral("=== Alphabetical help index ==");
    QString previous_letter;
    bool first = true;
    for (const QString& title : dictionary_sorted(topic_of_title.keys())) {
        const QString letter = title.left(1).toLower();
        // Titles apple, Avocado, banana give a blank line before apple and before banana only.
        if (first || letter != previous_letter) body += u'\n';
        first = false;
        previous_letter = letter;
        body += QStringLiteral("\n  * ((%1 %2))").arg(topic_of_title.value(title), title);
    }
    return GeneratedPage{QStringLiteral("Index"), markup_body(body)};
}

} // namespace dovrel::help
