#pragma once
#include <cstdint>

#include "app/SharedState.h"

namespace vt::transport {

// Key codes of the key-down and key-up events (the keys, not the characters
// they type).
namespace key {
constexpr int Ctrl = 17;
constexpr int Space = 32;
constexpr int Delete = 46;
constexpr int Digit1 = 49;  // top-row "1"; "2".."5" follow
constexpr int Digit5 = 53;
} // namespace key

// What a typed character does.
struct HotKeyAction {
    enum Target : uint8_t { None, Command, Locate };
    Target target = None;
    int16_t index = 0;       // Command1_Click or locate_Click index
    bool focus = false;      // give the focus to that button first
    bool stopFirst = false;  // TransportState := 0 before the locate
};
// A character that runs a hot key (any target but None) is used up by it:
// the focused control never sees it, so a list does not also jump to an
// entry starting with it. Other characters reach the control.

// The character hot keys. Exact character codes: upper-case letters do not
// match, and "%" and "'" are the characters, not the arrow keys.
HotKeyAction CharacterHotKey(int KeyAscii, const SharedState& st);

} // namespace vt::transport
