/*
 * Splits a UTF-8 topic file at its first line end into title and body, after dropping one final
 * line end.
 */
#include "help/content/topic.h"

namespace dovrel::help {

Topic parse_topic(const QByteArray& file) {
    QString text = QString::fromUtf8(file);
    if (text.endsWith(u'\n')) text.chop(1);
    const qsizetype end_of_title = text.indexOf(u'\n');
    // Example: "T\n" loses its line end, so the title is "T" and the body is empty.
    if (end_of_title < 0) return Topic{text, QString()};
    return Topic{text.left(end_of_title), text.mid(end_of_title + 1)};
}

QString title_line(const QByteArray& file) {
    const qsizetype end = file.indexOf('\n');
    return QString::fromUtf8(end < 0 ? file : file.left(end));
}

Result<Topic> read_topic(const HelpDirectory& directory, const QString& path) {
    auto file = directory.read(path + QStringLiteral(".wtx"));
    if (!file) return make_error(file.error());
    return parse_topic(*file);
}

} // namespace dovrel::help
