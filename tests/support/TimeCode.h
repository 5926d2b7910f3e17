#pragma once
#include <string>
#include <vector>

// MIDI Time Code as a recorder sends it, for tests that feed the program.

namespace vt::test {

// The data bytes of the eight quarter frames (pieces 0..7) that carry one
// time; rate 3 is 30 fps, 1 is 25 fps.
inline std::vector<int> Pieces(int h, int m, int s, int f, int rate = 3) {
    return {0x00 | (f & 15), 0x10 | (f >> 4), 0x20 | (s & 15), 0x30 | (s >> 4),
            0x40 | (m & 15), 0x50 | (m >> 4), 0x60 | (h & 15), 0x70 | (rate << 1) | (h >> 4)};
}

// A quarter-frame message: F1 dd.
inline std::string QuarterFrame(int d) { return std::string{static_cast<char>(0xF1), static_cast<char>(d)}; }

// Frames since 00:00:00.00 at 30 fps.
constexpr int Frame(int h, int m, int s, int f) { return ((h * 60 + m) * 60 + s) * 30 + f; }

// One quarter frame of a rolling recorder.
struct RollingPiece {
    int frame;  // the frame its group of eight carries
    int piece;  // 0..7
    std::string message;
};

// The quarter frames of a recorder rolling at 30 fps from frame `from` up
// to (not including) frame `to`: the eight pieces of a time take two frames
// to send, so each group carries every other frame (from, from + 2, ...).
inline std::vector<RollingPiece> Rolling(int from, int to) {
    std::vector<RollingPiece> out;
    for (int frame = from; frame < to; frame += 2) {
        const int f = frame % 30, s = frame / 30 % 60, m = frame / 1800 % 60, h = frame / 108000;
        const std::vector<int> data = Pieces(h, m, s, f);
        for (int p = 0; p < 8; ++p) out.push_back({frame, p, QuarterFrame(data[static_cast<std::size_t>(p)])});
    }
    return out;
}

} // namespace vt::test
