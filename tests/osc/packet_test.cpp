// What one datagram asks the remote control for: the commands, the
// argument rules, bundles, and what is not OSC at all.
#include <gtest/gtest.h>

#include <cstring>

#include "osc/OscPacket.h"
#include "support/OscClient.h"

using vt::osc::Cmd;
using vt::osc::ParsePacket;
using vt::osc::PacketResult;
using vt::test::OscArg;
using vt::test::OscBundle;
using vt::test::OscMessage;

namespace {

// Parses the one datagram held in the vector.
PacketResult Parse(const std::vector<uint8_t>& bytes) { return ParsePacket(bytes.data(), bytes.size()); }

// "play", "locate 3", "ignored: <note>" for each command.
std::vector<std::string> Shown(const PacketResult& r) {
    std::vector<std::string> out;
    for (const auto& c : r.commands) {
        if (c.cmd == Cmd::Ignored) {
            out.push_back("ignored: " + c.note);
            continue;
        }
        // Address returns a C string, so adding the length of /velotrak/ skips that prefix; for
        // /velotrak/play, play is left.
        std::string s = vt::osc::Address(c.cmd) + std::strlen("/velotrak/");
        if (c.hasValue) s += " " + std::to_string(c.value);
        out.push_back(s);
    }
    return out;
}

using Lines = std::vector<std::string>;

// Every command with a valid argument gives exactly one line, and the packet is not malformed.
TEST(OscPacketTest, EachCommandWithItsArgument) {
    struct Case {
        const char* address;
        std::string types;
        std::vector<OscArg> args;
        Lines expected;
    };
    const Case cases[] = {
        {"/velotrak/play", "", {}, {"play"}},
        {"/velotrak/stop", "", {}, {"stop"}},
        {"/velotrak/ff", "", {}, {"ff"}},
        {"/velotrak/rew", "", {}, {"rew"}},
        {"/velotrak/rec", "", {}, {"rec"}},
        {"/velotrak/jog", "", {}, {"jog"}},
        {"/velotrak/reset", "", {}, {"reset"}},
        {"/velotrak/step", "i", {-1}, {"step -1"}},
        {"/velotrak/step", "i", {1}, {"step 1"}},
        {"/velotrak/locate", "i", {1}, {"locate 1"}},
        {"/velotrak/locate", "i", {5}, {"locate 5"}},
        {"/velotrak/capture", "i", {3}, {"capture 3"}},
        {"/velotrak/track", "i", {1}, {"track 1"}},
        {"/velotrak/track", "i", {24}, {"track 24"}},
        {"/velotrak/punch/in", "i", {1}, {"punch/in 1"}},
        {"/velotrak/punch/out", "i", {0}, {"punch/out 0"}},
        {"/velotrak/loop", "i", {1}, {"loop 1"}},
        {"/velotrak/subscribe", "", {}, {"subscribe"}},
        {"/velotrak/subscribe", "i", {9001}, {"subscribe 9001"}},
        {"/velotrak/unsubscribe", "i", {9001}, {"unsubscribe 9001"}},
        // Tablet apps send floats: whole numbers count as integers.
        {"/velotrak/locate", "f", {2.0f}, {"locate 2"}},
        {"/velotrak/step", "f", {-1.0f}, {"step -1"}},
        // A button sends 1 when pressed and 0 when let go.
        {"/velotrak/play", "f", {1.0f}, {"play"}},
        {"/velotrak/play", "f", {0.0f}, {}},
        {"/velotrak/rec", "i", {1}, {"rec"}},
        {"/velotrak/rec", "i", {0}, {}},
    };
    // Each case is built as one message and parsed on its own.
    for (const Case& c : cases) {
        const PacketResult r = Parse(OscMessage(c.address, c.types, c.args));
        EXPECT_EQ(Shown(r), c.expected) << c.address << " ," << c.types;
        EXPECT_FALSE(r.malformed);
    }
}

// The note is the address, a space, a comma and the type tags, then the arguments with strings
// quoted, then the reason after a colon. An out-of-range value names the allowed range.
TEST(OscPacketTest, WrongTypeCountOrRangeIsIgnoredWithAReason) {
    struct Case {
        const char* address;
        std::string types;
        std::vector<OscArg> args;
        std::string note;
    };
    const Case cases[] = {
        {"/velotrak/locate", "i", {0}, "/velotrak/locate ,i 0: out of range (1 to 5)"},
        {"/velotrak/locate", "i", {6}, "/velotrak/locate ,i 6: out of range (1 to 5)"},
        {"/velotrak/capture", "i", {-3}, "/velotrak/capture ,i -3: out of range (1 to 5)"},
        {"/velotrak/track", "i", {25}, "/velotrak/track ,i 25: out of range (1 to 24)"},
        {"/velotrak/track", "i", {2147483647}, "/velotrak/track ,i 2147483647: out of range (1 to 24)"},
        {"/velotrak/step", "i", {0}, "/velotrak/step ,i 0: out of range (-1 or 1)"},
        {"/velotrak/step", "i", {2}, "/velotrak/step ,i 2: out of range (-1 or 1)"},
        {"/velotrak/loop", "i", {2}, "/velotrak/loop ,i 2: out of range (0 to 1)"},
        {"/velotrak/locate", "s", {std::string("3")}, "/velotrak/locate ,s \"3\": takes one integer"},
        {"/velotrak/locate", "f", {2.5f}, "/velotrak/locate ,f 2.5: takes one integer"},
        {"/velotrak/locate", "", {}, "/velotrak/locate ,: takes one integer"},
        {"/velotrak/locate", "ii", {1, 2}, "/velotrak/locate ,ii 1 2: takes one integer"},
        {"/velotrak/play", "s", {std::string("go")}, "/velotrak/play ,s \"go\": takes no argument"},
        {"/velotrak/play", "ii", {1, 1}, "/velotrak/play ,ii 1 1: takes no argument"},
        {"/velotrak/subscribe", "i", {0}, "/velotrak/subscribe ,i 0: port out of range (1 to 65535)"},
        {"/velotrak/subscribe", "i", {65536}, "/velotrak/subscribe ,i 65536: port out of range (1 to 65535)"},
        {"/velotrak/subscribe", "s", {std::string("9000")},
         "/velotrak/subscribe ,s \"9000\": takes one port number or none"},
        {"/velotrak/Play", "", {}, "/velotrak/Play ,: unknown address"},
        {"/velotrak/*", "", {}, "/velotrak/* ,: unknown address"},  // patterns are not expanded
        {"/velotrak/play/", "", {}, "/velotrak/play/ ,: unknown address"},
    };
    for (const Case& c : cases) {
        const PacketResult r = Parse(OscMessage(c.address, c.types, c.args));
        // A rejected message yields exactly one ignored line and no command.
        EXPECT_EQ(Shown(r), Lines{"ignored: " + c.note}) << c.address << " ," << c.types;
    }
}

TEST(OscPacketTest, MessagesForOthersAreCountedNotReported) {
    // /accxyz lies outside /velotrak/, so it is counted in foreign and gives no command, yet the
    // packet is not malformed.
    const PacketResult r = Parse(OscMessage("/accxyz", "fff", {0.1f, 0.2f, 0.3f}));
    EXPECT_TRUE(r.commands.empty());
    EXPECT_EQ(r.foreign, 1);
    EXPECT_FALSE(r.malformed);
    // A look-alike prefix is someone else's.
    EXPECT_EQ(Parse(OscMessage("/velotrakplay")).foreign, 1);
}

TEST(OscPacketTest, BundlesRunTheirMessagesInOrder) {
    const auto play = OscMessage("/velotrak/play");
    const auto track = OscMessage("/velotrak/track", "i", {3});
    const auto bad = OscMessage("/velotrak/track", "i", {30});
    const auto inner = OscBundle({track, OscMessage("/ping")});
    const PacketResult r = Parse(OscBundle({play, inner, bad, OscMessage("/velotrak/stop")}));
    // The inner bundle's messages take its place in the order, and the out-of-range track keeps
    // its place as an ignored line. /ping is the one foreign message.
    EXPECT_EQ(Shown(r), (Lines{"play", "track 3", "ignored: /velotrak/track ,i 30: out of range (1 to 24)", "stop"}));
    EXPECT_EQ(r.foreign, 1);
    EXPECT_FALSE(r.malformed);
    // An empty bundle is accepted and gives nothing.
    EXPECT_TRUE(Parse(OscBundle({})).commands.empty());
}

TEST(OscPacketTest, BrokenPacketsGiveNoCommand) {
    const auto play = OscMessage("/velotrak/play");
    std::vector<std::vector<uint8_t>> broken;
    broken.push_back({});                                              // empty
    broken.push_back({'/', 'v', 'e'});                                 // not a multiple of four
    broken.push_back({'h', 'e', 'l', 'l', 'o', ' ', 'm', 'e'});        // not OSC
    {
        auto b = OscBundle({play});
        // An OSC bundle starts with the 8-byte #bundle string and the 8-byte time tag, then each
        // element's 4-byte big-endian size, so byte 19 is the low byte of the first size. 0x40
        // makes that size 64 bytes, more than remain.
        b[19] = 0x40;  // an element longer than the bundle
        broken.push_back(b);
    }
    {
        auto b = OscBundle({play});
        b[19] = 0x03;  // an element size that is no multiple of four
        broken.push_back(b);
    }
    {
        auto b = OscBundle({play});
        // Four zero bytes read as one more element whose size is 0.
        b.resize(b.size() + 4, 0);  // a trailing element of size 0
        broken.push_back(b);
    }
    broken.push_back(std::vector<uint8_t>{'#', 'b', 'u', 'n', 'd', 'l', 'e', 0});  // no time tag
    broken.push_back(OscBundle({play, {'j', 'u', 'n', 'k'}}));                     // an element not OSC
    // Each broken packet is malformed and runs nothing; i names the failing one.
    for (std::size_t i = 0; i < broken.size(); ++i) {
        const PacketResult r = Parse(broken[i]);
        EXPECT_TRUE(r.malformed) << i;
        EXPECT_TRUE(r.commands.empty()) << i;
    }
    // A message of ours whose arguments are cut short is named in the trace.
    auto locate = OscMessage("/velotrak/locate", "i", {3});
    // Dropping the last 4 bytes removes the integer argument. Because the address is ours, a note
    // names it.
    locate.resize(locate.size() - 4);
    EXPECT_EQ(Shown(Parse(locate)), Lines{"ignored: /velotrak/locate: malformed message"});
}

TEST(OscPacketTest, NestingAndMessageCountAreBounded) {
    // Bundles inside bundles beyond the limit: not read.
    auto nested = OscMessage("/velotrak/play");
    // A message wrapped kMaxBundleDepth times is still read and gives play.
    for (int i = 0; i < vt::osc::kMaxBundleDepth; ++i) nested = OscBundle({nested});
    EXPECT_EQ(Shown(Parse(nested)), Lines{"play"});
    // One wrap more is past the limit: the whole packet is malformed and nothing runs.
    const PacketResult deep = Parse(OscBundle({nested}));
    EXPECT_TRUE(deep.commands.empty());
    EXPECT_TRUE(deep.malformed);

    // Up to the message limit every message runs; past it none does, and
    // one line says so.
    std::vector<std::vector<uint8_t>> many(vt::osc::kMaxMessagesPerPacket, OscMessage("/velotrak/stop"));
    // Exactly kMaxMessagesPerPacket messages all run.
    EXPECT_EQ(Parse(OscBundle(many)).commands.size(), vt::osc::kMaxMessagesPerPacket);
    many.push_back(OscMessage("/velotrak/stop"));
    // With one message more, none of them runs, and a single note takes their place.
    EXPECT_EQ(Shown(Parse(OscBundle(many))), Lines{"ignored: more than 64 messages in one packet: none run"});
}

TEST(OscPacketTest, ABundleWithAMalformedMessageOfOursRunsNoneOfItsMessages) {
    auto cut = OscMessage("/velotrak/locate", "i", {3});
    cut.resize(cut.size() - 4);  // its argument cut off
    const auto play = OscMessage("/velotrak/play");
    const auto stop = OscMessage("/velotrak/stop");
    const Lines note{"ignored: /velotrak/locate: malformed message"};
    // Wherever it stands, nested or not, only the line for the trace comes out.
    EXPECT_EQ(Shown(Parse(OscBundle({play, cut, stop}))), note);
    EXPECT_EQ(Shown(Parse(OscBundle({cut, play}))), note);
    EXPECT_EQ(Shown(Parse(OscBundle({play, OscBundle({stop, cut})}))), note);
    // Such a bundle is not flagged malformed; the note alone reports it.
    EXPECT_FALSE(Parse(OscBundle({play, cut})).malformed);
}

TEST(OscPacketTest, NotesStayShortAndPrintable) {
    const std::string longName = "/velotrak/" + std::string(300, 'x');
    const std::string text = std::string("a\x01\x7f") + std::string(100, 'b');
    // A 300-character address under /velotrak/ and five strings holding the control bytes 0x01 and
    // 0x7F give one ignored command.
    const PacketResult r = Parse(OscMessage(longName, "sssss", {text, text, text, text, text}));
    ASSERT_EQ(r.commands.size(), 1u);
    const std::string& note = r.commands[0].note;
    // For this input the note stays under 300 bytes and holds only printable ASCII.
    EXPECT_LT(note.size(), 300u);
    for (char c : note) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << static_cast<int>(c);
    EXPECT_NE(note.find("\"a??bbb"), std::string::npos) << note;
    // The long part is cut with ... before the reason.
    EXPECT_NE(note.find(" ...: unknown address"), std::string::npos) << note;
}

} // namespace
