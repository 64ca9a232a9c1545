/*
 * Turns the -vp option into the TP-VPF bits and TP-VP octets of a SUBMIT. A leading "+" passes the
 * rest through offset_seconds and relative_vp_code to make one relative octet. Any other text is
 * read as a local date and time, converted to UTC and written as seven swapped-BCD octets.
 */
#include "gsm/pdu/validity_period.h"

#include <cstdio>
#include <ctime>
#include <sstream>
#include <string>

namespace dovrel::gsm::pdu {

namespace {

std::int64_t ceil_div(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }

Result<std::int64_t> offset_seconds(std::string_view offset) {
    std::istringstream in{std::string(offset)};
    std::int64_t total = 0;
    std::int64_t count = 0;
    bool any = false;
    // Reads "count unit" pairs: "1 day 12 hours" gives 86400 + 43200 = 129600. A last count with
    // no unit, as in "3600", counts as seconds.
    while (in >> count) {
        if (count < 0 || count > 1000000000) return make_error("Validity period out of range: " + std::string(offset));
        std::string unit;
        if (!(in >> unit)) unit = "seconds";
        // A trailing s is dropped, so "hour" and "hours" both match; the unit words are matched
        // case by case.
        if (!unit.empty() && unit.back() == 's') unit.pop_back();
        std::int64_t factor = 0;
        if (unit == "second") factor = 1;
        else if (unit == "minute") factor = 60;
        else if (unit == "hour") factor = 3600;
        else if (unit == "day") factor = 86400;
        else if (unit == "week") factor = 604800;
        else return make_error("Unknown unit in validity period: " + std::string(offset));
        total += count * factor;
        any = true;
    }
    // A word standing where a count should be ends the loop before the end of input, and the text
    // is rejected.
    if (!any || !in.eof()) return make_error("Bad validity period: +" + std::string(offset));
    return total;
}

} // namespace

std::uint8_t relative_vp_code(std::int64_t s) {
    std::int64_t code;
    // 3600 s gives 12, 86400 s gives 167, two days give 168, and anything above 255 is capped.
    if (s < 43200) code = ceil_div(s, 300);
    else if (s <= 86400) code = 143 + ceil_div(s - 43200, 1800);
    else if (s <= 2592000) code = 166 + ceil_div(s, 86400);
    else code = 192 + ceil_div(s, 604800);
    return static_cast<std::uint8_t>(code > 255 ? 255 : code);
}

Result<ValidityPeriod> encode_vp(std::string_view vp) {
    ValidityPeriod out;
    if (vp.empty()) return out;
    if (vp.front() == '+') {
        auto seconds = offset_seconds(vp.substr(1));
        if (!seconds) return make_error(seconds.error());
        // A sum of zero, such as "+0 hours", is refused here.
        if (*seconds <= 0) return make_error("Validity period must lie in the future");
        out.format_bits = 0x10;
        out.octets = {relative_vp_code(*seconds)};
        return out;
    }
    std::tm local{};
    int consumed = 0;
    const std::string text(vp);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char s1 = 0, s2 = 0;
    const int fields = std::sscanf(text.c_str(), "%4d%c%2d%c%2d %2d:%2d%n:%2d%n", &year, &s1, &month, &s2, &day, &hour,
                                   &minute, &consumed, &second, &consumed);
    // %n records the consumed length after the minutes and again after the seconds, so trailing
    // text or a bare ":" fails the length check.
    if (fields < 7 || s1 != s2 || (s1 != '-' && s1 != '/') || static_cast<std::size_t>(consumed) != text.size())
        return make_error("Bad validity period date: " + text);
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59 || year < 1970)
        return make_error("Bad validity period date: " + text);
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = fields >= 8 ? second : 0;
    // -1 lets mktime decide on daylight saving; mktime also moves a day past the month's end, such
    // as Feb 31, into the next month.
    local.tm_isdst = -1;
    const std::time_t when = std::mktime(&local);
    std::tm utc{};
    if (when == static_cast<std::time_t>(-1) || !gmtime_r(&when, &utc)) return make_error("Bad validity period date: " + text);
    const int values[6] = {utc.tm_year % 100, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec};
    out.format_bits = 0x18;
    // Swapped BCD: 25 gives 2 + 16*5 = 0x52. The seventh octet, 0, is a zero zone offset, because
    // the time is already UTC.
    for (int v : values) out.octets.push_back(static_cast<std::uint8_t>(v / 10 + 16 * (v % 10)));
    out.octets.push_back(0);
    return out;
}

} // namespace dovrel::gsm::pdu
