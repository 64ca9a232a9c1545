/*
 * Finds the first "<word>" made of letters and "-" anywhere in a line. log_topic returns that word
 * in lower case. log_look compares it, ignoring case, with the topics that have their own look.
 * continues_entry tests whether a line starts with the runtime's continuation indent.
 */
#include "panel/log_topic.h"

#include "runtime/log_text.h"

namespace dovrel::panel {

namespace {

bool topic_char(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }

QByteArrayView topic_of(QByteArrayView line) {
    // Each "<" is tried in turn until one is followed by topic characters and a ">". For example,
    // "x <9> <Status> y" skips "<9>" and yields "Status".
    for (qsizetype open = line.indexOf('<'); open >= 0; open = line.indexOf('<', open + 1)) {
        qsizetype end = open + 1;
        while (end < line.size() && topic_char(line[end])) ++end;
        if (end > open + 1 && end < line.size() && line[end] == '>') return line.sliced(open + 1, end - open - 1);
    }
    return {};
}

} // namespace

std::string log_topic(QByteArrayView line) {
    const QByteArrayView topic = topic_of(line);
    if (topic.isEmpty()) return "default";
    std::string lower(topic.data(), static_cast<std::size_t>(topic.size()));
    // Only ASCII letters are lowered; the topic holds nothing else.
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower;
}

LogLook log_look(QByteArrayView line) {
    const QByteArrayView topic = topic_of(line);
    // An empty topic matches none of these and gives plain.
    if (topic.compare("status", Qt::CaseInsensitive) == 0) return LogLook::status;
    if (topic.compare("comm-input", Qt::CaseInsensitive) == 0 || topic.compare("comm-output", Qt::CaseInsensitive) == 0) {
        return LogLook::comm;
    }
    if (topic.compare("io-sense", Qt::CaseInsensitive) == 0) return LogLook::io_sense;
    return LogLook::plain;
}

bool continues_entry(QByteArrayView line) {
    return line.startsWith(QByteArrayView(kLogContinuationIndent.data(), static_cast<qsizetype>(kLogContinuationIndent.size())));
}

} // namespace dovrel::panel
