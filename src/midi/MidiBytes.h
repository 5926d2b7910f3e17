#pragma once
#include <string>

#include "app/RunTimeError.h"

namespace vt::midi {

// The byte at 1-based position pos1 of a received message (position 1 is
// the status byte, F0 for System Exclusive), as 0..255. A position outside
// the message raises error 9 "Subscript out of range": decoders never read
// past a message's end.
inline int ByteAt(const std::string& msg, int pos1) {
    if (pos1 < 1 || static_cast<std::size_t>(pos1) > msg.size()) throw RunTimeError::subscript();
    return static_cast<unsigned char>(msg[static_cast<std::size_t>(pos1 - 1)]);
}

} // namespace vt::midi
