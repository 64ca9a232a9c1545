#include "rules/variable_substitution.h"

namespace dovrel::rules {

void for_each_reference(std::string_view text, const std::function<void(const VariableReference&)>& visit) {
    size_t pos = 0;
    while (true) {
        size_t open = text.find("[%", pos);
        if (open == std::string_view::npos) return;
        size_t name_begin = open + 2;
        size_t close = text.find('%', name_begin);
        if (close == std::string_view::npos) return;
        if (close > name_begin && close + 1 < text.size() && text[close + 1] == ']') {
            visit(VariableReference{open, close + 2, text.substr(name_begin, close - name_begin)});
            pos = close + 2;
        } else {
            pos = open + 1;
        }
    }
}

std::string quote_quotes(std::string_view value, bool noq) {
    if (noq) return std::string(value);
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        out.push_back(c);
        if (c == '"') out.push_back('"');
    }
    return out;
}

Result<std::string> varsubst(std::string_view text, bool noq, const RuleVariables& variables, const LogFn& log) {
    std::string out;
    size_t copied = 0;
    std::string undefined;
    bool failed = false;
    for_each_reference(text, [&](const VariableReference& ref) {
        if (failed) return;
        const std::string* value = variables.find(ref.name);
        if (!value) {
            failed = true;
            undefined = std::string(ref.name);
            return;
        }
        out.append(text.substr(copied, ref.begin - copied));
        out += quote_quotes(*value, noq);
        copied = ref.end;
    });
    if (failed) {
        std::string message = "Undefined variable: [%" + undefined + "%]";
        if (log) log("ACTION-ERROR", message);
        return make_error(message, ErrorCode::undefined_variable);
    }
    out.append(text.substr(copied));
    return out;
}

} // namespace dovrel::rules
