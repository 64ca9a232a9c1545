#include "editor/actions/connection_string.h"

#include <QString>

namespace dovrel::editor {

namespace {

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
    std::string shown;
    size_t pos = 0;
    while (pos <= connection.size()) {
        // One attribute: keyword '=' value, the value possibly braced.
        size_t equals = connection.find('=', pos);
        if (equals == std::string::npos) {
            shown += connection.substr(pos);
            break;
        }
        std::string keyword = connection.substr(pos, equals - pos);
        size_t end = equals + 1;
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
        QString upper = QString::fromStdString(keyword).trimmed().toUpper();
        shown += keyword + "=";
        shown += (upper == "PWD" || upper == "PASSWORD") ? std::string("*****") : connection.substr(equals + 1, end - equals - 1);
        if (end >= connection.size()) break;
        shown += ";";
        pos = end + 1;
    }
    return shown;
}

} // namespace dovrel::editor
