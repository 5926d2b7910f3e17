/*
 * Tests how controller bindings are written to and read from the text lines of the settings file.
 * Each trigger has a text id such as cc:64:1 or mmc:play. ReadControllerLines takes a ControlPort
 * line and Bind lines of the form command,event, keeps the good ones in a Bindings table and lists
 * the others with a reason. WriteControllerLines gives lines that read back to the same table, and
 * config::WriteLines appends them as the file's last section.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "config/ConfigFormat.h"
#include "control/ControllerFile.h"

namespace vt::control {
namespace {

using Lines = std::vector<std::string>;

TEST(ControllerFile, EventsInTheFile) {
    struct Case {
        const char* id;
        std::optional<Trigger> trigger;
    };
    const Case cases[] = {
        {"cc:64:1", Trigger{EventKind::CC, 64, 1}},
        {"note:60:any", Trigger{EventKind::Note, 60, kAnyChannel}},
        {"note:0:16", Trigger{EventKind::Note, 0, 16}},
        {"program:127:any", Trigger{EventKind::Program, 127, kAnyChannel}},
        {"mmc:play", Trigger{EventKind::Mmc, mmc::kPlay, kAnyChannel}},
        {"mmc:deferred_play", Trigger{EventKind::Mmc, mmc::kDeferredPlay, kAnyChannel}},
        {"mmc:fast_forward", Trigger{EventKind::Mmc, mmc::kFastForward, kAnyChannel}},
        {"mmc:rewind", Trigger{EventKind::Mmc, mmc::kRewind, kAnyChannel}},
        {"mmc:record_strobe", Trigger{EventKind::Mmc, mmc::kRecordStrobe, kAnyChannel}},
        {"mmc:record_exit", Trigger{EventKind::Mmc, mmc::kRecordExit, kAnyChannel}},
        {"mmc:stop", Trigger{EventKind::Mmc, mmc::kStop, kAnyChannel}},
        {"mmc:locate", Trigger{EventKind::Mmc, mmc::kLocate, kAnyChannel}},
        // Not events.
        {"", std::nullopt}, {"cc", std::nullopt}, {"cc:64", std::nullopt}, {"cc:64:", std::nullopt},
        {"cc:128:1", std::nullopt}, {"cc:64:0", std::nullopt}, {"cc:64:17", std::nullopt},
        {"cc:-1:1", std::nullopt}, {"cc:+1:1", std::nullopt}, {"cc:064:1", std::nullopt},
        {"cc:64:01", std::nullopt}, {"cc: 64:1", std::nullopt}, {"cc:64:1 ", std::nullopt},
        {"cc:64:1:2", std::nullopt}, {"CC:64:1", std::nullopt}, {"cc:64:ANY", std::nullopt},
        {"pitch:1:1", std::nullopt}, {"mmc:", std::nullopt}, {"mmc:pause", std::nullopt},
        {"mmc:play:1", std::nullopt}, {"note:99999999999:1", std::nullopt},
    };
    // The id text is strict: the kind in lower case, numbers 0 to 127 with no sign, blank or
    // leading zero, a channel of 1 to 16 or any, and MMC names with no channel.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(TriggerFromId(c.id), c.trigger);
        // Every valid id is also the text that TriggerId writes back.
        if (c.trigger) EXPECT_EQ(TriggerId(*c.trigger), c.id);
    }
}

TEST(ControllerFile, ReadsGoodLinesAndSkipsBadOnesWithAReason) {
    const Lines lines = {
        "[Velotrak]",
        "Version=0.69b",
        "MidiInPort=recorder:out",  // another key: left alone
        "[Controller]",
        "ControlPort=pedal board:MIDI 1",
        "Bind=punch_toggle,cc:64:1",
        "Bind=play,mmc:play",
        "Bind=arm3,note:62:any",
        "Bind=loc5",
        "Bind=dance,cc:1:1",
        "Bind=stop,cc:1:99",
        "Bind=stop,",
        "; Bind=rec,cc:2:1",
        "Bind",
        "Bind=rec,cc:2:1,extra",
    };
    // Other keys, comment lines and a Bind with no '=' are passed over without a reason. Every
    // other Bind line goes either into the table or into the skipped list.
    const ControllerSettings s = ReadControllerLines(lines);
    EXPECT_EQ(s.port, "pedal board:MIDI 1");
    ASSERT_EQ(s.bindings.bindings().size(), 3u);
    EXPECT_EQ(s.bindings.triggerOf({Action::PunchToggle, 0}), (Trigger{EventKind::CC, 64, 1}));
    EXPECT_EQ(s.bindings.triggerOf({Action::Play, 0}), (Trigger{EventKind::Mmc, mmc::kPlay, kAnyChannel}));
    EXPECT_EQ(s.bindings.triggerOf({Action::TrackArm, 3}), (Trigger{EventKind::Note, 62, kAnyChannel}));
    // The text after the first comma is the event, so an extra comma turns the whole rest into an
    // unknown event.
    const std::vector<std::pair<std::string, std::string>> skipped = {
        {"Bind=loc5", "no comma between command and event"},
        {"Bind=dance,cc:1:1", "unknown command \"dance\""},
        {"Bind=stop,cc:1:99", "unknown event \"cc:1:99\""},
        {"Bind=stop,", "unknown event \"\""},
        {"Bind=rec,cc:2:1,extra", "unknown event \"cc:2:1,extra\""},
    };
    ASSERT_EQ(s.skipped.size(), skipped.size());
    for (std::size_t i = 0; i < skipped.size(); ++i) {
        EXPECT_EQ(s.skipped[i].line, skipped[i].first);
        EXPECT_EQ(s.skipped[i].reason, skipped[i].second);
    }
}

TEST(ControllerFile, ALaterLineForTheSameEventOrCommandWins) {
    const ControllerSettings s = ReadControllerLines({
        "Bind=play,cc:64:1",
        "Bind=stop,cc:64:1",   // takes the pedal from play
        "Bind=rec,note:1:1",
        "Bind=rec,note:2:1",   // rec's second event replaces its first
    });
    // Lines apply in order through bind, so a later line takes the event from play and replaces
    // rec's first event.
    EXPECT_EQ(s.bindings.triggerOf({Action::Play, 0}), std::nullopt);
    EXPECT_EQ(s.bindings.triggerOf({Action::Stop, 0}), (Trigger{EventKind::CC, 64, 1}));
    EXPECT_EQ(s.bindings.triggerOf({Action::Rec, 0}), (Trigger{EventKind::Note, 2, 1}));
    EXPECT_TRUE(s.skipped.empty());
    // Without a ControlPort line, the port stays empty.
    EXPECT_FALSE(s.port);
}

TEST(ControllerFile, EveryCommandAndEveryKindOfEventComesBackFromTheFile) {
    Bindings b;
    const auto& all = AllCommands();
    // One trigger per command, across the kinds and channels.
    const auto& mmcs = MmcCommands();
    // Cycles through the four kinds, with channels from i % 17, and takes MMC commands from
    // MmcCommands in turn.
    for (std::size_t i = 0; i < all.size(); ++i) {
        Trigger t;
        switch (i % 4) {
        case 0: t = {EventKind::Note, static_cast<uint8_t>(i), static_cast<uint8_t>(i % 17)}; break;
        // 127 - i keeps the controller number within 0 to 127 for every command in the list.
        case 1: t = {EventKind::CC, static_cast<uint8_t>(127 - i), static_cast<uint8_t>(i % 17)}; break;
        case 2: t = {EventKind::Program, static_cast<uint8_t>(i), kAnyChannel}; break;
        case 3: t = {EventKind::Mmc, mmcs[(i / 4) % mmcs.size()].command, kAnyChannel}; break;
        }
        b.bind(all[i], t);
    }
    const std::size_t bound = b.bindings().size();
    // A repeated MMC trigger moves to the later command, so fewer commands stay bound than there
    // are commands.
    EXPECT_GT(bound, 40u);  // MMC commands repeat, and a repeat moves
    // Everything after ControlPort= is the port, so the commas and equals signs in it survive the
    // round trip.
    const Lines written = WriteControllerLines("a port, with = and , in it", b);
    ASSERT_EQ(written.size(), 1 + bound);
    EXPECT_EQ(written[0], "ControlPort=a port, with = and , in it");
    const ControllerSettings back = ReadControllerLines(written);
    EXPECT_TRUE(back.skipped.empty());
    EXPECT_EQ(back.port, "a port, with = and , in it");
    ASSERT_EQ(back.bindings.bindings().size(), bound);
    for (std::size_t i = 0; i < bound; ++i) {
        EXPECT_EQ(back.bindings.bindings()[i].command, b.bindings()[i].command);
        EXPECT_EQ(back.bindings.bindings()[i].trigger, b.bindings()[i].trigger);
    }
    // Writing the table that was read back gives the same lines again.
    EXPECT_EQ(WriteControllerLines("a port, with = and , in it", back.bindings), written);
}

TEST(ControllerFile, TheSectionComesLastAndOnlyWithSomethingInIt) {
    config::Snapshot s;
    s.oscPort = 9000;
    // Lines from a snapshot with no controller section, kept for comparison.
    const Lines without = config::WriteLines(s);
    // An empty port with no bindings writes no lines, not even the header, so the file stays
    // unchanged.
    EXPECT_EQ(WriteControllerLines("", Bindings{}), Lines{});
    s.controllerLines = WriteControllerLines("", Bindings{});
    EXPECT_EQ(config::WriteLines(s), without);

    Bindings b;
    b.bind({Action::PunchToggle, 0}, {EventKind::CC, 64, 1});
    s.controllerLines = WriteControllerLines("pedals", b);
    const Lines with = config::WriteLines(s);
    // The header, the port and one Bind line are added after all the other lines.
    ASSERT_EQ(with.size(), without.size() + 3);
    EXPECT_TRUE(std::equal(without.begin(), without.end(), with.begin()));
    EXPECT_EQ(Lines(with.end() - 3, with.end()),
              (Lines{"[Controller]", "ControlPort=pedals", "Bind=punch_toggle,cc:64:1"}));
    // The file's other lines read as nothing of the controller's.
    const ControllerSettings back = ReadControllerLines(with);
    // Nothing in the rest of the file counts as a skipped line.
    EXPECT_TRUE(back.skipped.empty());
    EXPECT_EQ(back.port, "pedals");
    EXPECT_EQ(back.bindings.bindings().size(), 1u);
}

} // namespace
} // namespace vt::control
