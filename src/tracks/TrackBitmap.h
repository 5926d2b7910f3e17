#pragma once

namespace vt::tracks {

// The MMC TRACK RECORD READY bitmap (field 4F). Each byte carries seven
// usable bits, and bits 0 to 4 of byte 0 stand for the video, time code and
// aux tracks that come before the audio tracks, so audio track 1 is bit 5 of
// byte 0, track 3 spills into bit 0 of byte 1, and so on. A track at
// position p on its machine (0 for the machine's first track) is counted as
// the (p + 5)th bit of a run of seven-bit bytes:
//   byte = (p + 5) div 7,  bit = (p + 5) mod 7,  mask = 2^bit.
// Eight tracks fill bytes 0 and 1; twenty-four fill bytes 0 to 4.
struct TrackBit {
    int byte;
    int bit;
    int mask;
};

constexpr int kBitsPerByte = 7;
constexpr int kFirstAudioBit = 5;

constexpr TrackBit TrackBitOf(int p) {
    const int bits = p + kFirstAudioBit;
    return {bits / kBitsPerByte, bits % kBitsPerByte, 1 << (bits % kBitsPerByte)};
}

// The same rule read backwards: the position of bit `bit` of byte `byte`.
constexpr int TrackPositionOf(int byte, int bit) { return kBitsPerByte * byte + bit - kFirstAudioBit; }

// Bytes of the bitmap of a machine with `tracks` tracks.
constexpr int BitmapLength(int tracks) { return TrackBitOf(tracks - 1).byte + 1; }

} // namespace vt::tracks
