#pragma once
// The HTTP SMS gateway that the two gateway pages name: its domain in their labels and its sign-up
// page, opened in the desktop's browser.

#include <QString>

namespace dovrel::pages {

inline constexpr const char* kGatewayDomain = "clickatell.com";
inline constexpr const char* kGatewaySignUpPage = "https://www.clickatell.com/";

// Opens the sign-up page; errors are ignored.
void open_gateway_sign_up();

} // namespace dovrel::pages
