#pragma once
// The pattern lists of the action editors' highlighted fields and their style table: SQL queries
// (case-insensitive) and plain texts (variable references only).

#include "widgets/highlight_patterns.h"

#include <QHash>
#include <QTextCharFormat>

namespace gu {

const PatternList& sql_pattern_list();
const PatternList& plain_pattern_list();
// STRING, IDENTIFIER1, KEYWORD, STORAGE_TYPE, COMMENT, VREF (PLAIN has none).
QHash<QString, QTextCharFormat> highlight_styles();

// Compiled once for the process and shared.
std::shared_ptr<const CompiledPatterns> compiled_sql_patterns();
std::shared_ptr<const CompiledPatterns> compiled_plain_patterns();

} // namespace gu
