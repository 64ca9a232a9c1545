/*
 * Converts between the port's line-parameter text and its five fields plus the disabled flag.
 * Parsing drops one trailing "-" and then splits on commas in field order. Formatting always joins
 * all five fields with four commas and adds "-" when the port is disabled.
 */
#include "panel/line_parameters.h"

namespace dovrel::panel {

LineParameters parse_line_parameters(std::string_view text) {
    LineParameters parameters;
    if (!text.empty() && text.back() == '-') {
        parameters.disabled = true;
        text.remove_suffix(1);
    }
    std::size_t field = 0;
    std::size_t start = 0;
    while (field < parameters.fields.size()) {
        const std::size_t comma = text.find(',', start);
        // When no comma is left, comma is npos and comma - start is a huge count that substr
        // clamps, so the last field takes the rest of the text. For example, "9600,n" gives
        // "9600", "n" and three empty fields, and formats back as "9600,n,,,".
        parameters.fields[field++] = std::string(text.substr(start, comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return parameters;
}

std::string format_line_parameters(const LineParameters& parameters) {
    std::string text;
    for (std::size_t i = 0; i < parameters.fields.size(); ++i) {
        if (i > 0) text += ',';
        text += parameters.fields[i];
    }
    if (parameters.disabled) text += '-';
    return text;
}

} // namespace dovrel::panel
