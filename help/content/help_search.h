#pragma once
// The search over every topic of the help directory, in file-name order. In each topic (its title
// line included) the first matching line is the hit; it is shown cleaned of markup (heading marks,
// list marks, links reduced to their text, bold and note marks), cut around the match when longer
// than 200 characters, with every match in bold. The results page quotes it as text: markup left in
// a hit line shows as typed and never runs.

#include "help/content/generated_page.h"
#include "help/content/help_directory.h"
#include "runtime/tcl_regex.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace dovrel::help {

struct SearchHit {
    QString topic;  // topic path without ".wtx"
    QString title;
    std::vector<TextRun> line;  // the cleaned line, its matches bold
};

struct SearchRequest {
    QString text;
    bool match_case = false;
    bool regular_expression = false;
};

// The expression of a request; an error for an invalid regular expression.
Result<tcl::Regex> search_expression(const SearchRequest& request);

// The first match at or after from: its start and length in UTF-16 units.
std::optional<std::pair<qsizetype, qsizetype>> find_match(const tcl::Regex& expression, const QString& text,
                                                          qsizetype from = 0);

std::vector<SearchHit> search_topics(const HelpDirectory& directory, const tcl::Regex& expression);

// The results page: "Search results (<n> found)".
GeneratedPage search_results_page(const QString& text, const std::vector<SearchHit>& hits);

// A line of a topic with its markup reduced to what the reader sees of it.
QString clean_search_line(const QString& line);
// The shown form of a cleaned line: nothing when the line is long and the expression does not
// match it.
std::optional<std::vector<TextRun>> hit_line(const QString& cleaned, const tcl::Regex& expression);

} // namespace dovrel::help
