#include "tracks/TrackStatus.h"

#include "locate/Clamp.h"
#include "midi/MidiBytes.h"
#include "tracks/TrackBitmap.h"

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

    // k = bit + 1 for a single-bit mask and 0 for any other mask; the index
    // is the bitmap rule read backwards from bit k - 1 of byte n on one
    // machine of 24 tracks: 7n + (k - 1) - 5, that is 7(n - 1) + 1 + k.
    int k = 0;
    for (int bit = 0; bit < kBitsPerByte; ++bit) {
        if (mask == (1 << bit)) k = bit + 1;
    }
    int16_t index = static_cast<int16_t>(TrackPositionOf(n, k - 1));
    Clamp(index, 0, 23);
    return TrackStatusReport{index, data != 0};
}

} // namespace vt::tracks
