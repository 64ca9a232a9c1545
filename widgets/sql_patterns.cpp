/*
 * Defines the built-in pattern lists for SQL and for plain text, the style table their style names
 * refer to, and each list compiled once into a shared CompiledPatterns. The lists and their
 * compiled forms are function-local statics built on first call. A compile failure of these fixed
 * lists ends the program through qFatal, so callers always get a compiled list. Highlighters share
 * the compiled lists through const pointers.
 */
#include "widgets/sql_patterns.h"

#include <QFont>

namespace gu {

namespace {

// A region spans from a match of begin to a match of end.
PatternSpec region(const char* name, const char* begin, const char* end, const char* style) {
    PatternSpec p;
    p.name = QString::fromLatin1(name);
    p.begin = QString::fromLatin1(begin);
    p.end = QString::fromLatin1(end);
    p.style = QString::fromLatin1(style);
    return p;
}

// A whole pattern colours each single match of one expression.
PatternSpec whole(const char* name, const QString& expr, const char* style) {
    PatternSpec p;
    p.name = QString::fromLatin1(name);
    p.whole = expr;
    p.style = QString::fromLatin1(style);
    return p;
}

// Wraps the alternatives in one group between word-start and word-end markers so a word does not
// match inside a longer one, e.g. {"IF", "IN"} gives "[[:<:]](?:IF|IN)[[:>:]]".
QString words(const QStringList& list) { return QStringLiteral("[[:<:]](?:") + list.join(u'|') + QStringLiteral(")[[:>:]]"); }

std::shared_ptr<const CompiledPatterns> compile_or_die(const PatternList& list) {
    auto compiled = CompiledPatterns::compile(list);
    if (!compiled) qFatal("built-in highlight patterns do not compile: %s", compiled.error().c_str());
    // On success the result holds the shared pointer, returned as is.
    return *compiled;
}

} // namespace

const PatternList& sql_pattern_list() {
    static const PatternList list = [] {
        PatternList l;
        l.nocase = true;
        // Order matters: where ranges overlap a later pattern wins for each property it sets, so
        // block comments, listed last, override styles inside them.
        l.patterns.push_back(region("literal", "\"", "\"", "PLAIN"));
        l.patterns.push_back(region("parameter", "\\[%", "%\\]", "VREF"));
        // The operator alternatives come before the word group and carry no word markers, so they
        // match anywhere.
        l.patterns.push_back(whole(
            "keywords",
            QStringLiteral(",|%|<|>|:=|=|") +
                words({"SELECT", "INSERT", "UPDATE", "DELETE", "VALUES", "GROUP\\s+BY", "HAVING", "ON", "FROM",
                       "ORDER\\s+BY", "DESC", "WHERE", "AND", "OR", "NOT", "NULL", "TRUE", "FALSE", "JOIN",
                       "INNER\\s+JOIN", "LEFT\\s+JOIN", "RIGHT\\s+JOIN", "OUTER\\s+JOIN", "FULL OUTER\\s+JOIN"}),
            "KEYWORD"));
        // A line comment runs from "--" to the end of its line.
        l.patterns.push_back(region("comments", "--", "$", "COMMENT"));
        l.patterns.push_back(whole("data types",
                                   words({"CHAR", "VARCHAR2", "INT[0-9]*", "INTEGER", "NVARCHAR", "WVARCHAR", "WCHAR",
                                          "NCHAR", "DECIMAL", "CURRENCY", "POINT", "BOX", "TEXT", "BOOLEAN", "VARCHAR",
                                          "NUMBER"}) +
                                       QStringLiteral("(?:\\([0-9]*\\))?"),
                                   "STORAGE_TYPE"));
        // Quoted strings may span lines; left open at the end of the text they stay uncoloured,
        // along with everything after.
        l.patterns.push_back(region("string", "'", "'", "STRING"));
        l.patterns.push_back(whole(
            "keywords2",
            QStringLiteral("END IF;|") +
                words({"CREATE\\s+(?:TABLE|VIEW|INDEX|TRIGGER|PROCEDURE|FUNCTION)", "REPLACE", "BEGIN", "END",
                       "FUNCTION", "RETURN", "FETCH", "OPEN", "CLOSE", "IS", "NOTFOUND", "CURSOR", "IF", "ELSE",
                       "THEN", "INTO", "IN", "WHEN", "OTHERS", "GRANT", "ON", "TO", "EXCEPTION", "SHOW", "SET",
                       "OUT", "PRAGMA", "AS", "PACKAGE"}),
            "KEYWORD"));
        // With "\\s*" the two words may also be written together, as "PRIMARYKEY".
        l.patterns.push_back(whole("constraint", words({"PRIMARY\\s*KEY", "FOREIGN\\s*KEY"}), "STORAGE_TYPE"));
        // Block comments may span lines; left open at the end of the text, nothing from their
        // start on is coloured.
        l.patterns.push_back(region("comment2", "/\\*", "\\*/", "COMMENT"));
        return l;
    }();
    return list;
}

const PatternList& plain_pattern_list() {
    static const PatternList list = [] {
        PatternList l;
        // Plain text only marks parameter references.
        l.patterns.push_back(region("parameter", "\\[%", "%\\]", "VREF"));
        return l;
    }();
    return list;
}

QHash<QString, QTextCharFormat> highlight_styles() {
    // An invalid colour leaves the foreground unset, so KEYWORD keeps the text's colour and only
    // turns bold.
    auto style = [](const QColor& colour, bool bold, bool italic) {
        QTextCharFormat f;
        if (colour.isValid()) f.setForeground(colour);
        if (bold) f.setFontWeight(QFont::Bold);
        if (italic) f.setFontItalic(true);
        return f;
    };
    return {{"STRING", style(QColor("red"), false, false)},
            {"IDENTIFIER1", style(QColor("blue"), false, false)},
            {"KEYWORD", style(QColor(), true, false)},
            {"STORAGE_TYPE", style(QColor("darkgreen"), true, false)},
            {"COMMENT", style(QColor("darkgreen"), false, true)},
            {"VREF", style(QColor("blue"), true, false)}};
}

std::shared_ptr<const CompiledPatterns> compiled_sql_patterns() {
    // Compiled on the first call; later calls return the same shared pointer.
    static const auto compiled = compile_or_die(sql_pattern_list());
    return compiled;
}

std::shared_ptr<const CompiledPatterns> compiled_plain_patterns() {
    static const auto compiled = compile_or_die(plain_pattern_list());
    return compiled;
}

} // namespace gu
