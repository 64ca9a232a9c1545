/*
 * Searches topic files line by line with a Tcl expression and builds the results page.
 * search_expression compiles the request once. search_topics tests each raw line with find_match,
 * cleans the first matching one and passes it to hit_line, which cuts long lines and splits them
 * into plain and bold runs around every match.
 */
#include "help/content/help_search.h"

#include "help/content/topic.h"

#include <QRegularExpression>

#include <string_view>

namespace dovrel::help {

namespace {

// A cleaned line longer than this is cut to a window around its first match; the next two
// constants shape that window.
constexpr qsizetype kLongLine = 200;
// Units kept before and after the start of the first match in a cut line.
constexpr qsizetype kContext = 80;
// The leading partial word is dropped and ellipses are added only when the window's first blank
// lies before this index, or there is none.
constexpr qsizetype kBlankWithin = 60;

std::u16string_view utf16(const QString& text) { return {QStringView(text).utf16(), std::size_t(text.size())}; }

// Blanks at both ends of the line go, whichever run holds them.
void trim_runs(std::vector<TextRun>& runs) {
    while (!runs.empty()) {
        QString& first = runs.front().text;
        qsizetype blanks = 0;
        while (blanks < first.size() && first[blanks].isSpace()) ++blanks;
        first.remove(0, blanks);
        if (!first.isEmpty()) break;
        runs.erase(runs.begin());
    }
    while (!runs.empty()) {
        QString& last = runs.back().text;
        qsizetype end = last.size();
        while (end > 0 && last[end - 1].isSpace()) --end;
        last.truncate(end);
        if (!last.isEmpty()) break;
        runs.pop_back();
    }
}

} // namespace

std::optional<std::pair<qsizetype, qsizetype>> find_match(const tcl::Regex& expression, const QString& text,
                                                          qsizetype from) {
    const auto found = expression.search(tcl::RegexText(utf16(text)), int(from));
    // Both a failed search and a search without a match give nothing; a match gives its start and
    // its length.
    if (!found || !*found) return std::nullopt;
    return std::make_pair(qsizetype((*found)->start), qsizetype((*found)->end - (*found)->start));
}

Result<tcl::Regex> search_expression(const SearchRequest& request) {
    // "***=" makes the rest a literal text for Tcl's expressions.
    const QString pattern = request.regular_expression ? request.text : QStringLiteral("***=") + request.text;
    return tcl::Regex::compile(utf16(pattern), !request.match_case);
}

QString clean_search_line(const QString& line) {
    static const QRegularExpression heading(QStringLiteral("^==+(.*)==$"));
    static const QRegularExpression item(QStringLiteral("^ {2,}\\* "));
    static const QRegularExpression link_with_text(QStringLiteral("(?:\\(\\(|\\[\\[)(\\S+) (.*?)(?:\\)\\)|\\]\\])"));
    static const QRegularExpression link_without_text(QStringLiteral("(?:\\(\\(|\\[\\[)(\\S+?)(?:\\)\\)|\\]\\])"));
    static const QRegularExpression bold(QStringLiteral("\\*\\*(.*?)\\*\\*"));
    static const QRegularExpression note(QStringLiteral("!!(.*?)!!"));
    QString cleaned = line;
    // A heading keeps only its text between the equal signs: "===Intro ==" becomes "Intro".
    if (const auto m = heading.match(cleaned); m.hasMatch()) cleaned = m.captured(1).trimmed();
    cleaned.remove(item);
    // Links are reduced to their text, or to their url when they have none; bold and note marks
    // keep only what they enclose.
    cleaned.replace(link_with_text, QStringLiteral("\\2"));
    cleaned.replace(link_without_text, QStringLiteral("\\1"));
    cleaned.replace(bold, QStringLiteral("\\1"));
    cleaned.replace(note, QStringLiteral("\\1"));
    return cleaned;
}

std::optional<std::vector<TextRun>> hit_line(const QString& cleaned, const tcl::Regex& expression) {
    QString shown = cleaned;
    // Example: a first match at 300 keeps units 220 to 380; a match at 30 keeps 0 to 110.
    if (cleaned.size() > kLongLine) {
        const auto first = find_match(expression, cleaned);
        // A long line is dropped when its cleaned form no longer matches; a short one is kept even
        // then, with all its runs plain.
        if (!first) return std::nullopt;
        const qsizetype from = std::max<qsizetype>(0, first->first - kContext);
        shown = cleaned.mid(from, first->first + kContext - from + 1);
        const qsizetype blank = shown.indexOf(u' ');
        if (blank < kBlankWithin) {
            // A blank at index 0 leaves the window whole; otherwise the partial word before the
            // first blank goes and the blank stays.
            if (blank > 0) shown = shown.mid(blank);
            shown = QStringLiteral("...") + shown + QStringLiteral("...");
        }
    }
    std::vector<TextRun> runs;
    auto add = [&runs](const QString& text, bool bold) {
        if (text.isEmpty()) return;
        if (!runs.empty() && runs.back().bold == bold) runs.back().text += text;
        else runs.push_back(TextRun{text, bold});
    };
    qsizetype pos = 0;
    while (pos <= shown.size()) {
        const auto match = find_match(expression, shown, pos);
        if (!match) break;
        if (match->second == 0) {  // an empty match marks nothing
            // The text up to and including the character at the empty match stays plain, and the
            // search moves one past it, so the loop always advances.
            add(shown.mid(pos, match->first + 1 - pos), false);
            pos = match->first + 1;
            continue;
        }
        add(shown.mid(pos, match->first - pos), false);
        add(shown.mid(match->first, match->second), true);
        pos = match->first + match->second;
    }
    if (pos < shown.size()) add(shown.mid(pos), false);
    trim_runs(runs);
    return runs;
}

std::vector<SearchHit> search_topics(const HelpDirectory& directory, const tcl::Regex& expression) {
    std::vector<SearchHit> hits;
    for (const QString& file : directory.topic_files()) {
        auto bytes = directory.read(file);
        if (!bytes) continue;
        const QStringList lines = QString::fromUtf8(*bytes).split(u'\n');
        for (const QString& line : lines) {
            if (!find_match(expression, line)) continue;
            const auto shown = hit_line(clean_search_line(line), expression);
            if (!shown) continue;
            hits.push_back(SearchHit{file.chopped(4), lines.first(), *shown});
            break;
        }
    }
    return hits;
}

GeneratedPage search_results_page(const QString& text, const std::vector<SearchHit>& hits) {
    const QString count = QString::number(hits.size());
    // The heading is followed by an empty markup line; the search text goes into the heading
    // unchanged.
    PageBody body{QStringLiteral("=== Found '") + text + QStringLiteral("' in ") + count + QStringLiteral(" sections =="), QString()};
    for (size_t i = 0; i < hits.size(); ++i) {
        // Four blanks make each hit a level-1 list item; the link url ends with the hit's index in
        // hits, and the title is the link text.
        body.emplace_back(QStringLiteral("    * __**((code:search.go%20") + QString::number(i) + u' ' + hits[i].title +
                          QStringLiteral("))**__"));
        body.emplace_back(TextLine{2, hits[i].line});
    }
    return GeneratedPage{QStringLiteral("Search results (%1 found)").arg(count), body};
}

} // namespace dovrel::help
