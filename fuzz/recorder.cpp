// The recorder simulator over arbitrary MMC and arbitrary timing: messages
// of any bytes (whole commands, cut-short ones, several commands in one)
// received at moments the fuzzer chooses, with the clock run forward in
// between.
//
// Input layout, operations each introduced by one byte c:
//   00..7F  a message: F0 7F, then (c AND 3F) bytes taken as they are, then
//           F7 when bit 6 of c is set
//   80..BF  a message of (c AND 3F) bytes taken as they are
//   C0..FF  the clock runs forward by (c AND 3F) times the next byte
//           milliseconds, in steps of at most 50 ms, the machine advanced
//           at each step
//
// Checked after every operation:
//  - Receive and Advance never throw, and the position stays within the day;
//  - every message sent is a quarter frame F1 0nnn dddd, a full frame
//    F0 7F 7F 01 01 hr mn sc fr F7 of a real time at 30 frames a second, or
//    a track report F0 7F dev 06 41 04 4F n mask data F7 of one track of
//    24 with data 0 or the mask, and the reports, taken in order, give the
//    record-ready tracks the recorder has;
//  - quarter frames come in order (a command may start them at any piece,
//    and a sequence that was dropped for lateness gives way to one from
//    piece 0), each whole sequence carries a real time with the rate bits
//    of 30 frames a second, and they are paced: from the last command on
//    (a command may start the tape, and with it the time code, at once),
//    one every 1/120 s of clock time at most;
//  - recording happens only with a track ready, and every take has tracks,
//    lies within the day and does not end before it starts.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "recorder/Recorder.h"

namespace {

using vt::fuzz::ByteStream;
using vt::recorder::Bytes;
using vt::recorder::Nanos;
using vt::recorder::Recorder;

std::string Hex(const Bytes& m) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : m) {
        out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

struct Checker {
    std::vector<Bytes> sent;
    int nextPiece = -1;          // the piece the next quarter frame must carry; -1 any
    int run = 0;                 // pieces of the current sequence seen in order from piece 0
    int pieces[8] = {};
    int64_t quarterFrames = 0;   // sent since the last command
    uint32_t reported = 0;       // record-ready tracks as the reports tell
    Nanos start{0};              // the moment of the last command
    Nanos now{0};
    std::string lastCall;

    void checkSent(const Recorder& r) {
        for (const Bytes& m : sent) {
            const std::string what = lastCall + ":" + Hex(m);
            FUZZ_CHECK(!m.empty(), what);
            const auto b = [&](std::size_t i) { return static_cast<unsigned char>(m[i]); };
            if (b(0) == 0xF1) {
                FUZZ_CHECK(m.size() == 2 && b(1) < 0x80, what);
                const int piece = b(1) >> 4;
                FUZZ_CHECK(nextPiece < 0 || piece == nextPiece || piece == 0, what);
                run = piece == 0 ? 1 : (piece == nextPiece && run > 0 ? run + 1 : 0);
                pieces[piece] = b(1) & 15;
                nextPiece = (piece + 1) % 8;
                ++quarterFrames;
                if (piece == 7 && run == 8) {
                    FUZZ_CHECK((pieces[7] >> 1) == 3, what + " (rate bits of 30 fps)");
                    const int f = pieces[0] | pieces[1] << 4, s = pieces[2] | pieces[3] << 4;
                    const int mn = pieces[4] | pieces[5] << 4, h = pieces[6] | (pieces[7] & 1) << 4;
                    FUZZ_CHECK(f < 30 && s < 60 && mn < 60 && h < 24, what + " (time)");
                }
                continue;
            }
            FUZZ_CHECK(m.size() >= 10 && b(0) == 0xF0 && b(1) == 0x7F && b(m.size() - 1) == 0xF7, what);
            if (b(3) == 0x01) {
                FUZZ_CHECK(m.size() == 10 && b(2) == 0x7F && b(4) == 0x01, what);
                FUZZ_CHECK((b(5) & 0x60) == 0x60 && (b(5) & 0x1F) < 24 && b(6) < 60 && b(7) < 60 && b(8) < 30, what);
                continue;
            }
            FUZZ_CHECK(m.size() == 11 && b(3) == 0x06 && b(4) == 0x41 && b(5) == 0x04 && b(6) == 0x4F, what);
            const int n = b(7), mask = b(8), data = b(9);
            int bit = -1;
            for (int i = 0; i < 7; ++i)
                if (mask == 1 << i) bit = i;
            FUZZ_CHECK(bit >= 0 && (data == 0 || data == mask), what);
            const int track = 7 * n + bit - 5;
            FUZZ_CHECK(track >= 0 && track < 24, what);
            if (data) reported |= 1u << track;
            else reported &= ~(1u << track);
        }
        sent.clear();
        FUZZ_CHECK(reported == r.readyTracks(), lastCall + " (the reports against the tracks)");
    }

    void checkState(const Recorder& r) {
        FUZZ_CHECK(r.Frame() >= 0 && r.Frame() <= vt::recorder::kLastFrame, lastCall);
        FUZZ_CHECK(r.readyTracks() < (1u << vt::recorder::kTrackCount), lastCall);
        if (r.recording()) FUZZ_CHECK(r.readyTracks() != 0, lastCall + " (recording with no track ready)");
        for (const auto& take : r.takes()) {
            FUZZ_CHECK(take.tracks != 0 && take.tracks < (1u << vt::recorder::kTrackCount), lastCall);
            FUZZ_CHECK(take.startFrame >= 0 && take.startFrame <= take.endFrame &&
                           take.endFrame <= vt::recorder::kLastFrame,
                       lastCall + " (take " + std::to_string(take.startFrame) + ".." +
                           std::to_string(take.endFrame) + ")");
        }
        // Paced: one at the command's moment, then one a tick (1/120 s).
        const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - start).count();
        FUZZ_CHECK(quarterFrames <= elapsed * 120 / 1000000 + 1,
                   lastCall + " (" + std::to_string(quarterFrames) + " quarter frames in " +
                       std::to_string(elapsed) + " us)");
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    ByteStream in(data, size);
    Checker check;
    check.start = check.now = Nanos(std::chrono::seconds(1000));
    Recorder r([&](const Bytes& m) { check.sent.push_back(m); }, {}, 0);
    r.Advance(check.now);

    while (!in.empty()) {
        const uint8_t c = in.take();
        if (c < 0xC0) {
            Bytes m;
            if (c < 0x80) m = std::string{static_cast<char>(0xF0), 0x7F};
            m += in.take(c & 0x3F);
            if (c < 0x80 && (c & 0x40)) m += static_cast<char>(0xF7);
            check.lastCall = "Receive" + Hex(m);
            check.start = check.now;
            check.quarterFrames = 0;
            r.Receive(m, check.now);
            check.nextPiece = -1;  // a command may move or restart the tape
        } else {
            const int64_t ms = static_cast<int64_t>(c & 0x3F) * in.take();
            check.lastCall = "Advance " + std::to_string(ms) + " ms";
            for (int64_t done = 0; done < ms;) {
                const int64_t step = std::min<int64_t>(50, ms - done);
                done += step;
                check.now += std::chrono::milliseconds(step);
                r.Advance(check.now);
                check.checkSent(r);
            }
        }
        check.checkSent(r);
        check.checkState(r);
    }
    return 0;
}
