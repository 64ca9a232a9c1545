#pragma once
// What the renderer shows: lines of help markup, and text lines. A text line is shown as it stands
// (its runs plain or bold) and never read as markup: the viewer's search results quote lines of
// topics that way, so a quoted action line or link shows as typed instead of running.

#include <QString>
#include <QStringList>

#include <variant>
#include <vector>

namespace dovrel::help {

struct TextRun {
    QString text;
    bool bold = false;

    bool operator==(const TextRun&) const = default;
};

struct TextLine {
    int indent = 0;  // steps of two blanks, as for a markup line
    std::vector<TextRun> runs;
};

// A line of help markup, or a text line.
using PageLine = std::variant<QString, TextLine>;
using PageBody = std::vector<PageLine>;

// A body of help markup, one line per line feed.
inline PageBody markup_body(const QString& markup) {
    PageBody body;
    for (const QString& line : markup.split(u'\n')) body.emplace_back(line);
    return body;
}

} // namespace dovrel::help
