// How System Exclusive messages that the ALSA sequencer brings in pieces
// are put back together, per source, around messages of other sources and
// around an overrun. Plain logic: no sequencer needed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "midi/alsa/SysExJoiner.h"
#include "support/TestText.h"

namespace {

using vt::midi::SeqAddress;
using vt::midi::SysExJoiner;
using vt::test::Bytes;
using vt::test::Hex;

// One thing the client's thread hands the joiner.
struct Step {
    // Piece steps go through piece(), Message through message(), Overrun through overrun(), and
    // Gone through gone(); the switch in the test body picks the call from this tag.
    enum Kind { Piece, Message, Overrun, Gone } kind;
    SeqAddress from;
    std::string bytes;
};

const SeqAddress kDevice{20, 0};   // a raw MIDI device: long messages in pieces
const SeqAddress kKeyboard{24, 0}; // another source subscribed to "MIDI in"
// This shares client 20 with kDevice but uses port 1, so a case using both shows that the joiner
// keys its pending messages by the whole address, not by the client alone.
const SeqAddress kDeviceOther{20, 1};

Step piece(SeqAddress from, std::string bytes) { return {Step::Piece, from, std::move(bytes)}; }
Step message(SeqAddress from, std::string bytes) { return {Step::Message, from, std::move(bytes)}; }
// An overrun carries no address and no bytes, because it is not tied to one source: the cases show
// it dropping the unfinished messages of every source.
Step overrun() { return {Step::Overrun, {}, {}}; }
// The cases call this with {20, -1}, which hands on the piece that 20:0 had begun and leaves
// 24:0's message pending.
Step gone(SeqAddress source) { return {Step::Gone, source, {}}; }

struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<std::string> delivered;
    // This is the expected droppedCount() after the last step. It defaults to 0, so only the
    // overrun cases set it: 1 with one unfinished message, 2 with two.
    uint64_t dropped = 0;
};

// Each case lists its steps in arrival order and the messages expected out, in delivery order. A
// message that completes later is delivered later, so a note arriving between two pieces comes out
// before the message those pieces form.
const Case kCases[] = {
    {"a message in three pieces arrives whole",
     {piece(kDevice, Bytes({0xF0, 0x7F, 0x00})), piece(kDevice, Bytes({0x06, 0x44})), piece(kDevice, Bytes({0x06, 0xF7}))},
     {Bytes({0xF0, 0x7F, 0x00, 0x06, 0x44, 0x06, 0xF7})}},
    {"another source's note between the pieces neither cuts the message nor is cut",
     {piece(kDevice, Bytes({0xF0, 0x01, 0x02})), message(kKeyboard, Bytes({0x90, 0x3C, 0x40})),
      piece(kDevice, Bytes({0x03, 0xF7}))},
     {Bytes({0x90, 0x3C, 0x40}), Bytes({0xF0, 0x01, 0x02, 0x03, 0xF7})}},
    {"another source's whole System Exclusive message between the pieces stays apart",
     {piece(kDevice, Bytes({0xF0, 0x01})), piece(kKeyboard, Bytes({0xF0, 0x7F, 0x00, 0x06, 0x01, 0xF7})),
      piece(kDevice, Bytes({0x02, 0xF7}))},
     {Bytes({0xF0, 0x7F, 0x00, 0x06, 0x01, 0xF7}), Bytes({0xF0, 0x01, 0x02, 0xF7})}},
    {"two sources' messages in pieces, interleaved, each arrives whole",
     {piece(kDevice, Bytes({0xF0, 0x01})), piece(kKeyboard, Bytes({0xF0, 0x11})), piece(kDevice, Bytes({0x02})),
      piece(kKeyboard, Bytes({0x12, 0xF7})), piece(kDevice, Bytes({0x03, 0xF7}))},
     {Bytes({0xF0, 0x11, 0x12, 0xF7}), Bytes({0xF0, 0x01, 0x02, 0x03, 0xF7})}},
    {"a second port of the same client is a source of its own",
     {piece(kDevice, Bytes({0xF0, 0x01})), piece(kDeviceOther, Bytes({0xF0, 0x21})), piece(kDevice, Bytes({0xF7})),
      piece(kDeviceOther, Bytes({0xF7}))},
     {Bytes({0xF0, 0x01, 0xF7}), Bytes({0xF0, 0x21, 0xF7})}},
    {"a real-time message of the same source comes through and leaves the message whole",
     {piece(kDevice, Bytes({0xF0, 0x01})), message(kDevice, Bytes({0xF8})), piece(kDevice, Bytes({0x02, 0xF7}))},
     {Bytes({0xF8}), Bytes({0xF0, 0x01, 0x02, 0xF7})}},
    {"any other message of the same source ends the message unfinished",
     {piece(kDevice, Bytes({0xF0, 0x01})), message(kDevice, Bytes({0xF1, 0x23}))},
     {Bytes({0xF0, 0x01}), Bytes({0xF1, 0x23})}},
    {"a new beginning from the same source ends the one before unfinished",
     {piece(kDevice, Bytes({0xF0, 0x01})), piece(kDevice, Bytes({0xF0, 0x02, 0xF7}))},
     {Bytes({0xF0, 0x01}), Bytes({0xF0, 0x02, 0xF7})}},
    {"a piece without its beginning is handed on as it came",
     {piece(kDevice, Bytes({0x05, 0xF7}))},
     {Bytes({0x05, 0xF7})}},
    {"an overrun drops the unfinished message and the rest of it: nothing is spliced across the gap",
     {piece(kDevice, Bytes({0xF0, 0x01, 0x02})), overrun(), piece(kDevice, Bytes({0x07})),
      piece(kDevice, Bytes({0x08, 0xF7})), piece(kDevice, Bytes({0xF0, 0x09, 0xF7}))},
     {Bytes({0xF0, 0x09, 0xF7})},
     1},
    {"after an overrun the broken message ends with another message of its source",
     {piece(kDevice, Bytes({0xF0, 0x01})), overrun(), message(kDevice, Bytes({0x90, 0x3C, 0x40})),
      piece(kDevice, Bytes({0x05, 0xF7}))},
     {Bytes({0x90, 0x3C, 0x40}), Bytes({0x05, 0xF7})},
     1},
    {"an overrun drops every source's unfinished message, and leaves sources with none alone",
     {piece(kDevice, Bytes({0xF0, 0x01})), piece(kKeyboard, Bytes({0xF0, 0x11})), overrun(),
      piece(kDeviceOther, Bytes({0x31, 0xF7})), piece(kKeyboard, Bytes({0xF0, 0x12, 0xF7}))},
     {Bytes({0x31, 0xF7}), Bytes({0xF0, 0x12, 0xF7})},
     2},
    {"an overrun with nothing unfinished drops nothing",
     {overrun(), piece(kDevice, Bytes({0xF0, 0x01, 0xF7}))},
     {Bytes({0xF0, 0x01, 0xF7})},
     0},
    {"a source that goes hands on what it had begun; another source's stays",
     {piece(kDevice, Bytes({0xF0, 0x01})), piece(kKeyboard, Bytes({0xF0, 0x11})), gone({20, -1}),
      piece(kKeyboard, Bytes({0xF7}))},
     {Bytes({0xF0, 0x01}), Bytes({0xF0, 0x11, 0xF7})}},
};

// The same joiner type runs every case, with a fresh joiner and a fresh output list per case, so
// nothing left pending in one case can leak into the next.
TEST(SysExJoiner, MessagesInPiecesArePutTogetherPerSourceAndNeverSplicedAcrossAnOverrun) {
    for (const Case& c : kCases) {
        // SCOPED_TRACE tags each failure inside the loop with the case's description.
        SCOPED_TRACE(c.what);
        std::vector<std::string> delivered;
        // The callback copies each delivered span into a string and appends it, so the list keeps
        // the order in which the joiner handed messages on.
        SysExJoiner joiner([&](const unsigned char* data, std::size_t size) {
            delivered.emplace_back(reinterpret_cast<const char*>(data), size);
        });
        for (const Step& s : c.steps) {
            // The stored std::string bytes are passed as an unsigned char pointer with their size,
            // matching the three calls that take data.
            const auto* data = reinterpret_cast<const unsigned char*>(s.bytes.data());
            switch (s.kind) {
            case Step::Piece: joiner.piece(s.from, data, s.bytes.size()); break;
            case Step::Message: joiner.message(s.from, data, s.bytes.size()); break;
            case Step::Overrun: joiner.overrun(); break;
            case Step::Gone: joiner.gone(s.from); break;
            }
        }
        std::vector<std::string> got, want;
        for (const auto& m : delivered) got.push_back(Hex(m));
        for (const auto& m : c.delivered) want.push_back(Hex(m));
        // Both sides go through the same Hex conversion before the comparison, so the lists are
        // compared as equal-length sequences in the same form.
        EXPECT_EQ(got, want);
        // After one overrun with two sources mid-message this must read 2; an overrun with nothing
        // pending leaves it at 0.
        EXPECT_EQ(joiner.droppedCount(), c.dropped);
    }
}

// The head holds F0 plus 4095 bytes, 4096 in all, and each body adds 4096 more. The loop feeds
// bodies while the total sent is below kLongest, and no F7 ever arrives. Exactly one delivery of
// exactly kLongest bytes must come out.
TEST(SysExJoiner, AMessageThatNeverEndsIsHandedOnInPartsOfTheLongestSize) {
    std::vector<std::size_t> sizes;
    SysExJoiner joiner([&](const unsigned char*, std::size_t size) { sizes.push_back(size); });
    const std::string head = Bytes({0xF0}) + std::string(4095, '\x01');
    const std::string body(4096, '\x02');
    joiner.piece(kDevice, reinterpret_cast<const unsigned char*>(head.data()), head.size());
    for (std::size_t sent = head.size(); sent < SysExJoiner::kLongest; sent += body.size())
        joiner.piece(kDevice, reinterpret_cast<const unsigned char*>(body.data()), body.size());
    EXPECT_EQ(sizes, std::vector<std::size_t>{SysExJoiner::kLongest});
}

} // namespace
