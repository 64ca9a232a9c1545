/*
 * Compares two strings in Tcl's dictionary order by walking both at once. Runs of digits are
 * compared as numbers, and other characters are compared one Unicode character at a time, ignoring
 * case, through Tcl's case tables. Case and leading zeros only set a secondary result, which
 * decides when everything else is equal. dictionary_sort uses this comparison in a stable sort.
 */
#include "runtime/dictionary_order.h"

#include "runtime/tcl_values.h"

#include <algorithm>
#include <tcl.h>

namespace dovrel::tcl {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }
int byte(char c) { return static_cast<unsigned char>(c); }

} // namespace

int dictionary_compare(std::string_view left_view, std::string_view right_view) {
    // Runs before the Tcl character functions below are called.
    tcl::ensure_process_init();
    // NUL-terminated copies: the walk below looks one character ahead, as Tcl's does.
    std::string left_text(left_view);
    std::string right_text(right_view);
    const char* left = left_text.c_str();
    const char* right = right_text.c_str();
    int diff = 0;
    int secondary = 0;
    while (true) {
        if (digit(*right) && digit(*left)) {
            // zeros counts the leading zeros skipped on the left minus those skipped on the right,
            // and the first nonzero count becomes the tie breaker. Example: "007" against "7"
            // skips two zeros, the digits then match, and the result is 2.
            int zeros = 0;
            while (*right == '0' && digit(right[1])) {
                ++right;
                --zeros;
            }
            while (*left == '0' && digit(left[1])) {
                ++left;
                ++zeros;
            }
            if (secondary == 0) {
                secondary = zeros;
            }
            diff = 0;
            // With leading zeros gone, the longer run is the larger number, and for equal lengths
            // the first differing digit decides. Example: "12" against "9" keeps '1' - '9', but
            // the right run ends while the left still has a digit, so 1 is returned.
            while (true) {
                if (diff == 0) {
                    diff = byte(*left) - byte(*right);
                }
                ++right;
                ++left;
                if (!digit(*right)) {
                    if (digit(*left)) {
                        return 1;
                    }
                    if (diff != 0) {
                        return diff;
                    }
                    break;
                }
                if (!digit(*left)) {
                    return -1;
                }
            }
            continue;
        }
        // When either string ends, the byte difference puts the shorter string first, or is 0 when
        // both end together.
        if (*left == '\0' || *right == '\0') {
            diff = byte(*left) - byte(*right);
            break;
        }
        Tcl_UniChar left_char = 0;
        Tcl_UniChar right_char = 0;
        left += Tcl_UtfToUniChar(left, &left_char);
        right += Tcl_UtfToUniChar(right, &right_char);
        // The case-folded difference decides first; only when all characters match does the first
        // case difference (upper before lower) count.
        diff = static_cast<int>(Tcl_UniCharToLower(left_char)) - static_cast<int>(Tcl_UniCharToLower(right_char));
        if (diff != 0) {
            return diff;
        }
        if (secondary == 0) {
            if (Tcl_UniCharIsUpper(left_char) && Tcl_UniCharIsLower(right_char)) {
                secondary = -1;
            } else if (Tcl_UniCharIsUpper(right_char) && Tcl_UniCharIsLower(left_char)) {
                secondary = 1;
            }
        }
    }
    return diff == 0 ? secondary : diff;
}

void dictionary_sort(std::vector<std::string>& names) {
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return dictionary_compare(a, b) < 0; });
}

} // namespace dovrel::tcl
