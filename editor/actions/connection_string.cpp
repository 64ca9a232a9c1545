/*
 * Builds, masks and repairs ODBC connection strings. build_connection_string writes values through
 * value_text. The other two parse with attributes_of into keyword/value pieces, change some
 * pieces, and write them back with joined, so untouched attributes keep their exact text, braces
 * included.
 */
#include "editor/actions/connection_string.h"

#include <QString>

namespace dovrel::editor {

namespace {

// A value is braced when it holds ";", "{" or "}", or starts or ends with a blank; an empty value
// stays plain. Example: "a;b}" becomes "{a;b}}}".
std::string value_text(const std::string& value) {
    bool plain = value.find_first_of(";{}") == std::string::npos && (value.empty() || (value.front() != ' ' && value.back() != ' '));
    if (plain) return value;
    std::string braced = "{";
    for (char c : value) {
        braced.push_back(c);
        if (c == '}') braced.push_back('}');
    }
    return braced + "}";
}

// One "keyword=value" of a connection string, the value as written (braces kept).
struct Attribute {
    std::string keyword;
    std::string value;
    bool has_value = true; // false for what follows the last "=" and ";" (mostly nothing)

    std::string upper_keyword() const { return QString::fromStdString(keyword).trimmed().toUpper().toStdString(); }
    std::string text() const { return has_value ? keyword + "=" + value : keyword; }
};

std::vector<Attribute> attributes_of(const std::string& connection) {
    std::vector<Attribute> attributes;
    size_t pos = 0;
    // Because pos may equal the size, a trailing ";" yields a last piece with an empty keyword and
    // has_value false. joined writes it back, so "A=1;" stays "A=1;".
    while (pos <= connection.size()) {
        size_t equals = connection.find('=', pos);
        if (equals == std::string::npos) {
            attributes.push_back({connection.substr(pos), {}, false});
            break;
        }
        // The value runs to the next ";", unless it is braced: then to its closing "}" ("}}" is one "}").
        size_t end = equals + 1;
        // An unterminated brace runs to the end of the string. After the closing brace the search
        // for ";" resumes, so any text between "}" and ";" stays in the value.
        if (end < connection.size() && connection[end] == '{') {
            for (++end; end < connection.size(); ++end) {
                if (connection[end] == '}') {
                    if (end + 1 < connection.size() && connection[end + 1] == '}') ++end;
                    else { ++end; break; }
                }
            }
        }
        end = connection.find(';', end);
        if (end == std::string::npos) end = connection.size();
        attributes.push_back({connection.substr(pos, equals - pos), connection.substr(equals + 1, end - equals - 1)});
        pos = end + 1;
    }
    return attributes;
}

std::string joined(const std::vector<Attribute>& attributes) {
    std::string text;
    for (const Attribute& attribute : attributes) {
        if (!text.empty()) text += ";";
        text += attribute.text();
    }
    return text;
}

// Whether the attribute tells the driver manager which driver to load.
bool names_a_driver(const Attribute& attribute) {
    const std::string keyword = attribute.upper_keyword();
    return (keyword == "DRIVER" || keyword == "DSN" || keyword == "FILEDSN") && !attribute.value.empty();
}

} // namespace

std::string build_connection_string(const ConnectionChoice& choice) {
    std::string text = choice.use_data_source ? "DSN=" + value_text(choice.data_source)
                                              : "DRIVER={" + QString::fromStdString(choice.driver).replace("}", "}}").toStdString() + "}";
    for (const auto& [keyword, value] : choice.attributes) {
        if (value.empty()) continue;
        text += ";" + keyword + "=" + value_text(value);
    }
    return text;
}

std::string masked_connection_string(const std::string& connection) {
    std::vector<Attribute> attributes = attributes_of(connection);
    for (Attribute& attribute : attributes) {
        const std::string keyword = attribute.upper_keyword();
        // Only pieces with "=" are masked, and keywords are compared trimmed and upper-cased, so "
        // pwd" matches.
        if (attribute.has_value && (keyword == "PWD" || keyword == "PASSWORD")) attribute.value = "*****";
    }
    return joined(attributes);
}

// A completion that names a driver with a non-empty DRIVER, DSN or FILEDSN is returned as is.
// Otherwise the sent string's driver-naming pieces go first, followed by the completion's pieces
// without any DSN. Example: sent "DRIVER={S};DATABASE=x" and completed "DSN=;Database=x" give
// "DRIVER={S};Database=x".
std::string reconnectable_connection_string(const std::string& sent, const std::string& completed) {
    std::vector<Attribute> attributes = attributes_of(completed);
    for (const Attribute& attribute : attributes) {
        if (names_a_driver(attribute)) return completed;
    }
    std::vector<Attribute> kept;
    for (const Attribute& attribute : attributes_of(sent)) {
        if (names_a_driver(attribute)) kept.push_back(attribute);
    }
    for (Attribute& attribute : attributes) {
        if (attribute.upper_keyword() != "DSN") kept.push_back(std::move(attribute));
    }
    return joined(kept);
}

} // namespace dovrel::editor
