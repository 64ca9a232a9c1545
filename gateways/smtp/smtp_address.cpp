/*
 * Parses the path argument of MAIL and RCPT and turns a recipient's local part into an SMS number.
 * parse_path_argument finds the path, in angle brackets or bare, strips a source route and splits
 * off the ESMTP parameters after it. local_part takes what comes before the domain and unquotes a
 * quoted local part. sms_recipient puts the configured prefix in front unless the number already
 * starts with "+".
 */
#include "gateways/smtp/smtp_address.h"

#include "runtime/ascii_text.h"

#include <algorithm>

namespace dovrel::smtp {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Splits the text after the path into parameters separated by blanks.
std::vector<std::string> split_parameters(std::string_view rest) {
    std::vector<std::string> parameters;
    rest = trim(rest);
    while (!rest.empty()) {
        // Each pass takes one parameter up to the next blank and trims the rest: " SIZE=10
        // BODY=8BITMIME" gives "SIZE=10" and "BODY=8BITMIME".
        auto end = std::find_if(rest.begin(), rest.end(), is_blank);
        parameters.emplace_back(rest.begin(), end);
        rest = trim(rest.substr(static_cast<size_t>(end - rest.begin())));
    }
    return parameters;
}

// The end of the quoted string that starts at text[0] == '"', or npos when it is not closed.
size_t quoted_end(std::string_view text) {
    for (size_t i = 1; i < text.size(); ++i) {
        // A backslash escapes the next character, so an escaped quote does not close the string.
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            return i;
        }
    }
    return std::string_view::npos;
}

} // namespace

Result<PathArgument> parse_path_argument(std::string_view argument) {
    argument = trim(argument);
    PathArgument result;
    std::string_view path;
    if (!argument.empty() && argument.front() == '<') {
        // Find the closing bracket outside any quoted local part.
        size_t i = 1;
        for (; i < argument.size() && argument[i] != '>'; ++i) {
            // A quoted local part may hold ">", so <"a>b"@x> ends at the last bracket, not at the
            // one inside the quotes.
            if (argument[i] == '"') {
                size_t end = quoted_end(argument.substr(i));
                if (end == std::string_view::npos) {
                    return make_error("unterminated quoted string in address");
                }
                // Jumps to the closing quote; the loop's increment then steps past it.
                i += end;
            }
        }
        if (i >= argument.size()) {
            return make_error("missing \">\" in address");
        }
        path = argument.substr(1, i - 1);
        result.parameters = split_parameters(argument.substr(i + 1));
    } else {
        auto end = std::find_if(argument.begin(), argument.end(), is_blank);
        path = argument.substr(0, static_cast<size_t>(end - argument.begin()));
        result.parameters = split_parameters(argument.substr(path.size()));
        // Checked after the split; an argument of only blanks ends up here.
        if (path.empty()) {
            return make_error("missing address");
        }
    }
    // An obsolete source route "@a,@b:" in front of the mailbox is ignored (RFC 5321 4.1.2).
    if (!path.empty() && path.front() == '@') {
        size_t colon = path.find(':');
        if (colon == std::string_view::npos) {
            return make_error("broken source route in address");
        }
        // Example: "@a,@b:user@x" keeps "user@x".
        path.remove_prefix(colon + 1);
    }
    result.address = std::string(path);
    return result;
}

Result<std::string> local_part(std::string_view address) {
    if (!address.empty() && address.front() == '"') {
        size_t end = quoted_end(address);
        if (end == std::string_view::npos) {
            return make_error("unterminated quoted string in address");
        }
        std::string local;
        // Each backslash is dropped and the character after it kept; quoted_end has already made
        // sure an escape never swallows the closing quote. Whatever follows the closing quote is
        // ignored.
        for (size_t i = 1; i < end; ++i) {
            if (address[i] == '\\') {
                ++i;
            }
            local += address[i];
        }
        return local;
    }
    // Without "@", find gives npos and substr keeps the whole address.
    return std::string(address.substr(0, address.find('@')));
}

std::string sms_recipient(std::string_view prefix, std::string_view local) {
    if (!local.empty() && local.front() == '+') {
        return std::string(local);
    }
    return std::string(prefix) + std::string(local);
}

} // namespace dovrel::smtp
