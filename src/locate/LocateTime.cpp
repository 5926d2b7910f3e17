#include "locate/LocateTime.h"

#include <algorithm>
#include <cmath>

#include "locate/Clamp.h"

namespace vt::locate {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Decimal digits with blanks around them, or 0.
int16_t DigitsOrZero(std::string_view field) {
    while (!field.empty() && IsBlank(field.front())) field.remove_prefix(1);
    while (!field.empty() && IsBlank(field.back())) field.remove_suffix(1);
    if (field.empty()) return 0;
    int16_t v = 0;
    for (char c : field) {
        if (!IsDigit(c)) return 0;
        v = static_cast<int16_t>(v * 10 + (c - '0'));  // two characters at most: no overflow
    }
    return v;
}

// A typed number: blanks are skipped wherever they stand, then an optional
// sign, digits, a decimal point and more digits; reading stops at the first
// character that cannot continue the number. No digits give 0. The value
// is rounded to the nearest integer (halves to the even one).
int16_t TypedNumber(std::string_view field) {
    std::string chars;
    for (char c : field)
        if (!IsBlank(c)) chars.push_back(c);
    std::size_t i = 0;
    double sign = 1;
    if (i < chars.size() && (chars[i] == '+' || chars[i] == '-')) {
        if (chars[i] == '-') sign = -1;
        ++i;
    }
    double v = 0;
    while (i < chars.size() && IsDigit(chars[i])) v = v * 10 + (chars[i++] - '0');
    if (i < chars.size() && chars[i] == '.') {
        ++i;
        double scale = 0.1;
        for (; i < chars.size() && IsDigit(chars[i]); ++i, scale /= 10) v += (chars[i] - '0') * scale;
    }
    return static_cast<int16_t>(std::nearbyint(sign * v));
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// <0, 0, >0 as a sorts before, with or after b; letters without regard to case.
int CompareEntries(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(LowerAscii(a[i]));
        const auto cb = static_cast<unsigned char>(LowerAscii(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

void Put2(std::string& out, int16_t v) {
    out.push_back(static_cast<char>('0' + v / 10));
    out.push_back(static_cast<char>('0' + v % 10));
}

} // namespace

int32_t TimeNumber(const LocTime& t) {
    return ((static_cast<int32_t>(t.hr) * 100 + t.mn) * 100 + t.sc) * 100 + t.fr;
}

std::string TimeText(const LocTime& t) {
    const LocTime c = Clamped(t);  // two digits a field, whatever comes in
    std::string out;
    out.reserve(11);
    Put2(out, c.hr);
    out.push_back(':');
    Put2(out, c.mn);
    out.push_back(':');
    Put2(out, c.sc);
    out.push_back('.');
    Put2(out, c.fr);
    return out;
}

LocTime Clamped(LocTime t) {
    Clamp(t.hr, 0, 23);
    Clamp(t.mn, 0, 59);
    Clamp(t.sc, 0, 59);
    Clamp(t.fr, 0, 29);
    return t;
}

std::string_view Mid(std::string_view text, std::size_t pos1, std::size_t len) {
    if (pos1 < 1 || pos1 > text.size()) return {};
    return text.substr(pos1 - 1, len);
}

LocTime ReadTime(std::string_view text) {
    return Clamped({DigitsOrZero(Mid(text, 1, 2)), DigitsOrZero(Mid(text, 4, 2)), DigitsOrZero(Mid(text, 7, 2)),
                    DigitsOrZero(Mid(text, 10, 2))});
}

std::optional<LocTime> LocateEventTime(std::string_view entry) {
    if (entry.size() < 11) return std::nullopt;
    return ReadTime(entry);
}

std::optional<std::string> NormaliseTypedEntry(std::string_view text) {
    if (text.size() < 11 || Mid(text, 3, 1) != ":" || Mid(text, 6, 1) != ":" || Mid(text, 9, 1) != ".")
        return std::nullopt;
    const LocTime t = Clamped({TypedNumber(Mid(text, 1, 2)), TypedNumber(Mid(text, 4, 2)),
                               TypedNumber(Mid(text, 7, 2)), TypedNumber(Mid(text, 10, 2))});
    std::string_view rest = text.substr(11);
    // A multi-byte character cut by the frames field leaves no stray
    // continuation bytes in the label.
    while (!rest.empty() && (static_cast<unsigned char>(rest.front()) & 0xC0) == 0x80) rest.remove_prefix(1);
    return TimeText(t) + std::string(rest);
}

int LocateEventPosition(const std::vector<std::string>& entries, std::string_view entry) {
    // A scan, not a binary search: an entry overwritten in place may stand
    // out of order, and the result must still be well defined.
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (CompareEntries(entries[i], entry) > 0) return static_cast<int>(i);
    return static_cast<int>(entries.size());
}

} // namespace vt::locate
