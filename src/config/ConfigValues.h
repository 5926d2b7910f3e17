#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace vt::config {

// A setting's value as a 16-bit integer: a decimal number with optional
// sign and fraction, blanks allowed around it, the fraction rounded to the
// nearest integer with halves to even (2.5 is 2, 3.5 is 4). Anything else,
// the empty value included, raises error 13 "Type mismatch"; a result
// outside -32768..32767 raises error 6 "Overflow".
int16_t ToInteger(std::string_view value);

// The number at the start of a text, as the index in a key's parentheses
// is read: blanks are skipped, reading stops at the first character that
// cannot continue the number, no digits at all give 0. Rounded as
// ToInteger; a result outside the 16-bit range raises error 6 "Overflow".
int16_t LeadingNumber(std::string_view text);

// A truth value is True when the text contains "True" (exact letter case).
inline bool IsTrue(std::string_view value) { return value.find("True") != std::string_view::npos; }

inline const char* TruthText(bool value) { return value ? "True" : "False"; }

// n with at least two digits: 5 -> "05", 12 -> "12".
std::string TwoDigits(int n);

} // namespace vt::config
