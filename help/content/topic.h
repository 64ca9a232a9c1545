#pragma once
// One help topic: a file "<path>.wtx" in UTF-8 whose first line is the title and whose other lines
// are the body in the help markup.

#include "help/content/help_directory.h"

#include <QString>

namespace dovrel::help {

struct Topic {
    QString title;
    QString body;  // without the final line end; empty for a file of its title line only
};

Topic parse_topic(const QByteArray& file);

// Reads "<path>.wtx" below the help directory.
Result<Topic> read_topic(const HelpDirectory& directory, const QString& path);

// The title of a topic file: its first line.
QString title_line(const QByteArray& file);

} // namespace dovrel::help
