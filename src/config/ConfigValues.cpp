#include "config/ConfigValues.h"

#include <cstdio>

#include "app/RunTimeError.h"

namespace vt::config {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal number taken apart: sign, the digits before and after the point.
struct Decimal {
    bool negative = false;
    std::string_view whole;
    std::string_view fraction;
};

// Reads [+-]digits[.digits] from the start of s; returns the characters used
// (0 when no digit was found on either side of the point).
std::size_t ReadDecimal(std::string_view s, Decimal& d) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) d.negative = s[i++] == '-';
    const std::size_t wholeStart = i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    d.whole = s.substr(wholeStart, i - wholeStart);
    if (i < s.size() && s[i] == '.') {
        const std::size_t fracStart = ++i;
        while (i < s.size() && IsDigit(s[i])) ++i;
        d.fraction = s.substr(fracStart, i - fracStart);
        if (d.whole.empty() && d.fraction.empty()) return 0;
    } else if (d.whole.empty()) {
        return 0;
    }
    return i;
}

// Rounds exactly on the digits (no floating point), halves to even.
int16_t Round16(const Decimal& d) {
    int32_t magnitude = 0;
    for (char c : d.whole) {
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > 32768) throw RunTimeError::overflow();
    }
    if (!d.fraction.empty()) {
        const char first = d.fraction.front();
        const bool restNonZero = d.fraction.find_first_not_of('0', 1) != std::string_view::npos;
        const bool up = first > '5' || (first == '5' && (restNonZero || magnitude % 2 == 1));
        if (up) ++magnitude;
    }
    const int32_t value = d.negative ? -magnitude : magnitude;
    if (value < -32768 || value > 32767) throw RunTimeError::overflow();
    return static_cast<int16_t>(value);
}

} // namespace

int16_t ToInteger(std::string_view value) {
    while (!value.empty() && IsBlank(value.front())) value.remove_prefix(1);
    while (!value.empty() && IsBlank(value.back())) value.remove_suffix(1);
    Decimal d;
    if (value.empty() || ReadDecimal(value, d) != value.size()) throw RunTimeError::typeMismatch();
    return Round16(d);
}

int16_t LeadingNumber(std::string_view text) {
    std::string compact;
    for (char c : text)
        if (!IsBlank(c)) compact.push_back(c);
    Decimal d;
    if (ReadDecimal(compact, d) == 0) return 0;
    return Round16(d);
}

std::string TwoDigits(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
}

} // namespace vt::config
