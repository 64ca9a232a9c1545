#pragma once
// The port's settings as the registry holds them, written once for the pages that edit them and the
// service threads that read them. A port key holds its line parameters and one value
// "Plugin.<page key>" per settings page; a page's value is a Tcl dictionary from field name to text,
// its check buttons stored as "1" and "0". A field a stored page lacks reads as its default here.

#include <array>
#include <string_view>

namespace dovrel::settings {

struct PageField {
    std::string_view name;
    std::string_view default_value;
};

// The default of a numeric field (plain decimal digits) as a number.
constexpr int default_number(const PageField& field) {
    int number = 0;
    for (char digit : field.default_value) number = number * 10 + (digit - '0');
    return number;
}

// The line parameters: baud rate, parity, data bits, stop bits and flow control joined by ","; a "-"
// after them switches the port's input and output off.
inline constexpr std::string_view kLineParametersValue = "PortSettings";
inline constexpr std::string_view kDefaultLineParameters = "9600,n,8,1,none";
// The HTTP gateway's address, a value of its own beside the pages (empty: kDefaultGatewayAddress).
inline constexpr std::string_view kGatewayAddressValue = "GatewayAddress";
inline constexpr std::string_view kDefaultGatewayAddress = "https://api.clickatell.com";
// A page's value name is this prefix and the page key.
inline constexpr std::string_view kPageValuePrefix = "Plugin.";

namespace modem_init {
inline constexpr std::string_view kPage = "modeminit";
inline constexpr std::array<PageField, 5> kInits{
    {{"init1", "+MODE=2"}, {"init2", ""}, {"init3", ""}, {"init4", ""}, {"init5", ""}}};
} // namespace modem_init

namespace pin {
inline constexpr std::string_view kPage = "pin";
inline constexpr PageField kPin{"pin", ""};
} // namespace pin

namespace general {
inline constexpr std::string_view kPage = "special";
inline constexpr PageField kDeleteRead{"deleteread", "0"};
inline constexpr PageField kDisableMenu{"disablemenu", "0"};
inline constexpr PageField kHandleIncoming{"handleincoming", "0"};
inline constexpr PageField kHangUp{"hangup", "1"};
inline constexpr PageField kBulkMode{"bulkmode", "0"};
inline constexpr PageField kLogSizeLimit{"lslimit", ""};
inline constexpr PageField kTextEncoding{"textenc", "ansi"};
} // namespace general

namespace soap {
inline constexpr std::string_view kPage = "w50soap";
inline constexpr PageField kEnable{"enable", "0"};
inline constexpr PageField kBind{"bind", "127.0.0.1"};
inline constexpr PageField kPort{"port", "8090"};
} // namespace soap

namespace smtp {
inline constexpr std::string_view kPage = "x00smtp";
inline constexpr PageField kEnable{"enable", "0"};
inline constexpr PageField kLocalOnly{"localonly", "1"};
inline constexpr PageField kPort{"port", "25"};
inline constexpr PageField kPrefix{"prefix", "+"};
} // namespace smtp

namespace pop3 {
inline constexpr std::string_view kPage = "x01bypop";
inline constexpr PageField kEnable{"enable", "0"};
inline constexpr PageField kHost{"host", ""};
inline constexpr PageField kPort{"port", "110"};
inline constexpr PageField kUserName{"username", ""};
inline constexpr PageField kPassword{"password", ""};
inline constexpr PageField kInterval{"interval", "60"};
// Empty leaves the choice to the port: 995 is POP3S, any other plain POP3.
inline constexpr PageField kTls{"tls", ""};
} // namespace pop3

namespace http_gateway {
inline constexpr std::string_view kPage = "x0ccgw";
inline constexpr PageField kUse{"use", "0"};
inline constexpr PageField kUser{"user", ""};
inline constexpr PageField kPassword{"passwd", ""};
inline constexpr PageField kApiId{"apiid", ""};
inline constexpr PageField kFrom{"from", ""};
} // namespace http_gateway

namespace ftp_log {
inline constexpr std::string_view kPage = "x0cdftp";
inline constexpr PageField kUse{"use", "0"};
inline constexpr PageField kUser{"user", ""};
inline constexpr PageField kPassword{"passwd", ""};
inline constexpr PageField kHost{"host", ""};
inline constexpr PageField kFilePath{"filepath", ""};
inline constexpr PageField kSkip{"skip", "1"};
} // namespace ftp_log

namespace log_filter {
inline constexpr std::string_view kPage = "y0logfilt";
inline constexpr PageField kSuppress{"suppress", ""};
} // namespace log_filter

// Plugin name -> "1" or "0"; the fields are the plugin files offered.
namespace plugins {
inline constexpr std::string_view kPage = "z0apps";
} // namespace plugins

// The password record; its fields are the record's own.
namespace locking {
inline constexpr std::string_view kPage = "z1locking";
} // namespace locking

} // namespace dovrel::settings
