#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::locate {

// A locate point: hours 0..23, minutes and seconds 0..59, frames 0..29
// (30 frames a second throughout).
struct LocTime {
    int16_t hr = 0;
    int16_t mn = 0;
    int16_t sc = 0;
    int16_t fr = 0;
    friend bool operator==(const LocTime&, const LocTime&) = default;
};

// The time number hhmmssff: 01:02:03.04 is 1020304. For points in range,
// numeric order is time order.
int32_t TimeNumber(const LocTime& t);

// "hh:mm:ss.ff", every field with two digits.
std::string TimeText(const LocTime& t);

// Every field limited to its range with Clamp.
LocTime Clamped(LocTime t);

// Characters pos1 .. pos1 + len - 1 (1-based) of a text, as far as the text
// reaches: never reads past its end, so a short text gives a short or empty
// field.
std::string_view Mid(std::string_view text, std::size_t pos1, std::size_t len);

// The time in the first 11 characters of a text of the form hh:mm:ss.ff
// (the time display, a LOC 5 entry). The separators are not looked at. A
// field reads as its number when it is decimal digits (blanks around them
// allowed), and as 0 otherwise (letters, a sign, a field cut short by the
// end of the text); each field is then clamped to its range.
LocTime ReadTime(std::string_view text);

// The time a LOC 5 entry sends the recorder to: none for an entry shorter
// than 11 characters, otherwise ReadTime of the entry.
std::optional<LocTime> LocateEventTime(std::string_view entry);

// A LOC 5 entry typed into the box and stored with Enter. The text is
// well-formed when it has at least 11 characters with ":" at 3 and 6 and
// "." at 9. Each two-character field is then read as a number the way a
// typed number is read (blanks ignored, reading stops at the first
// character that cannot continue the number, so no digits give 0), rounded
// to the nearest integer and clamped; the result is the four fields as
// hh:mm:ss.ff followed by the rest of the text (the label) unchanged.
// Not well-formed: none.
std::optional<std::string> NormaliseTypedEntry(std::string_view text);

// Where a new entry goes in the LOC 5 list: before the first entry that
// sorts after it (alphabetically, letters without regard to case), so an
// entry equal to others lands after them. Since every time field has two
// digits, alphabetical order is time order.
int LocateEventPosition(const std::vector<std::string>& entries, std::string_view entry);

} // namespace vt::locate
