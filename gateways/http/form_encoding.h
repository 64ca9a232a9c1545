#pragma once
// The form encoding of the gateway's POST body: name "=" value pairs joined by "&", each byte that is
// not an ASCII letter, a digit, "-", ".", "_" or "~" written as "%" and two lower-case hex digits,
// and a line feed written as "%0d%0a" (the gateway expects network line ends).

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dovrel::gateways {

using FormFields = std::vector<std::pair<std::string, std::string>>;

std::string encode_form_component(std::string_view utf8);
std::string encode_form(const FormFields& fields);

} // namespace dovrel::gateways
