#pragma once
// What the renderer asks of the program that shows the page: pictures of the help directory, the
// bodies of other topics (include) and of generated pages (script). Each may be missing.

#include "help/markup/page_body.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>

namespace dovrel::help {

class MarkupHost {
public:
    virtual ~MarkupHost() = default;
    // The picture of that file name in the help directory; nothing when it cannot be read.
    virtual std::optional<QImage> image(const QString& file_name) = 0;
    // The body (without its title line) of a topic named as in an include action line.
    virtual std::optional<QString> topic_body(const QString& name) = 0;
    // The body of a generated page; words: the command and its arguments. Nothing for a command the
    // host does not know.
    virtual std::optional<PageBody> script_body(const QStringList& words) = 0;
};

} // namespace dovrel::help
