#include "tracks/TrackStatus.h"

#include "locate/Clamp.h"
#include "midi/MidiBytes.h"

namespace vt::tracks {

using midi::ByteAt;

bool IsTrackStatusReport(const std::string& msg) {
    return msg.size() >= 9 && ByteAt(msg, 2) == 0x7F && ByteAt(msg, 4) == 0x06 &&
           ByteAt(msg, 5) == 0x41 && ByteAt(msg, 6) == 0x04 && ByteAt(msg, 7) == 0x4F;
}

std::optional<TrackStatusReport> DecodeTrackStatus(const std::string& msg) {
    if (!IsTrackStatusReport(msg)) return std::nullopt;
    const int n = ByteAt(msg, 8);
    const int mask = ByteAt(msg, 9);
    const int data = ByteAt(msg, 10);

    // The bitmap keeps seven bits per byte, track 1 at bit 5 of byte 0:
    // a track at position p is bit (p + 5) mod 7 of byte (p + 5) div 7.
    // Read backwards, bit b of byte n is p = 7n + b - 5 = 7(n - 1) + 1 + k
    // with k = b + 1; a mask that is not a single bit gives k = 0.
    int k = 0;
    for (int bit = 0; bit < 7; ++bit) {
        if (mask == (1 << bit)) k = bit + 1;
    }
    int16_t index = static_cast<int16_t>(7 * (n - 1) + 1 + k);
    Clamp(index, 0, 23);
    return TrackStatusReport{index, data != 0};
}

} // namespace vt::tracks
