/*
 * Tests the control layer's list of commands and its table that binds a MIDI trigger to a command.
 * A Trigger is a kind, a number and a channel, and an Event adds whether it is a press. Binding a
 * trigger already in use moves it to the new command, a command's new trigger replaces its old
 * one, and lookup maps a pressed event to its command, with a given channel ahead of any channel.
 * CommandId, CommandName and TriggerText give the texts shown and saved.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "control/Bindings.h"

namespace vt::control {
namespace {

// These helpers build a CC or note trigger and a pressed CC event, narrowing the ints to uint8_t
// fields.
Trigger Cc(int n, int ch) { return {EventKind::CC, static_cast<uint8_t>(n), static_cast<uint8_t>(ch)}; }
Trigger NoteT(int n, int ch) { return {EventKind::Note, static_cast<uint8_t>(n), static_cast<uint8_t>(ch)}; }
Event CcPress(int n, int ch) { return {EventKind::CC, static_cast<uint8_t>(n), static_cast<uint8_t>(ch), true}; }

// Single commands carry 0 as their number; Locate takes 1 to 5, and TrackArm 1 to 24.
constexpr Command kPlay{Action::Play, 0};
constexpr Command kStop{Action::Stop, 0};
constexpr Command kPunch{Action::PunchToggle, 0};
constexpr Command kLoc3{Action::Locate, 3};
constexpr Command kArm24{Action::TrackArm, 24};

TEST(ControlCommands, EveryCommandHasItsOwnIdAndNameAndTheIdReadsBack) {
    const auto& all = AllCommands();
    // 47 commands: 13 single ones, 5 LOC, 5 capture and 24 track arms.
    EXPECT_EQ(all.size(), 13u + 5u + 5u + 24u);  // single commands, LOC, capture, tracks
    std::set<std::string> ids, names;
    for (const Command& c : all) {
        const std::string id = CommandId(c);
        ASSERT_FALSE(id.empty());
        // insert returns false as its second member for a duplicate, so every id and name must be
        // new, and every id must parse back to its own command.
        EXPECT_TRUE(ids.insert(id).second) << id;
        EXPECT_TRUE(names.insert(CommandName(c)).second) << CommandName(c);
        EXPECT_EQ(CommandFromId(id), c) << id;
    }
    EXPECT_EQ(CommandName(kArm24), "Track 24 Arm");
    EXPECT_EQ(CommandName(kLoc3), "LOC 3");
    EXPECT_EQ(CommandName({Action::Capture, 5}), "Capture LOC 5");
    EXPECT_EQ(CommandId({Action::Capture, 5}), "capture5");
    // Ids are exact: lower case, no blanks, no leading zeros, and numbers within range.
    for (const char* bad : {"", "loc", "loc0", "loc6", "loc03", "arm25", "arm-1", "Play", "play ", "arm1x", "midi reset"})
        EXPECT_EQ(CommandFromId(bad), std::nullopt) << bad;
    // An invalid command has the empty id; single commands accept only 0 as their number.
    EXPECT_EQ(CommandId({Action::Locate, 6}), "");
    EXPECT_EQ(CommandId({Action::Play, 1}), "");
}

TEST(ControlBindings, APressRunsItsCommandAndAReleaseNothing) {
    Bindings b;
    EXPECT_EQ(b.lookup(CcPress(64, 1)), std::nullopt);  // nothing bound: nothing runs
    b.bind(kPunch, Cc(64, 1));
    EXPECT_EQ(b.lookup(CcPress(64, 1)), kPunch);
    // A release, with pressed false, never runs a command.
    EXPECT_EQ(b.lookup({EventKind::CC, 64, 1, false}), std::nullopt);
    EXPECT_EQ(b.lookup(CcPress(64, 2)), std::nullopt);          // another channel
    EXPECT_EQ(b.lookup(CcPress(65, 1)), std::nullopt);          // another controller
    EXPECT_EQ(b.lookup({EventKind::Note, 64, 1, true}), std::nullopt);  // another kind
}

TEST(ControlBindings, AGivenChannelWinsOverAnyChannel) {
    // Both orders of binding, so the table's order cannot decide it.
    for (const bool anyFirst : {true, false}) {
        SCOPED_TRACE(anyFirst ? "any channel bound first" : "channel 10 bound first");
        Bindings b;
        // Channel 10 must win over the any-channel entry whichever was bound first. Every other
        // channel, up to 16, falls to the any-channel entry.
        if (anyFirst) b.bind(kPlay, NoteT(36, kAnyChannel));
        b.bind(kStop, NoteT(36, 10));
        if (!anyFirst) b.bind(kPlay, NoteT(36, kAnyChannel));
        EXPECT_EQ(b.lookup({EventKind::Note, 36, 10, true}), kStop);
        EXPECT_EQ(b.lookup({EventKind::Note, 36, 1, true}), kPlay);
        EXPECT_EQ(b.lookup({EventKind::Note, 36, 16, true}), kPlay);
    }
}

TEST(ControlBindings, MmcMatchesWhateverDeviceSentIt) {
    Bindings b;
    // TriggerOf turns an event into its trigger. An MMC trigger matches by its command, so a
    // different MMC command finds nothing.
    b.bind(kPlay, TriggerOf({EventKind::Mmc, mmc::kPlay, 0, true}));
    EXPECT_EQ(b.lookup({EventKind::Mmc, mmc::kPlay, 0, true}), kPlay);
    EXPECT_EQ(b.lookup({EventKind::Mmc, mmc::kDeferredPlay, 0, true}), std::nullopt);
}

TEST(ControlBindings, BindingAnEventInUseMovesItAndSaysFromWhich) {
    Bindings b;
    // bind returns the command that lost the trigger, or nullopt when none did.
    EXPECT_EQ(b.bind(kPlay, Cc(64, 1)), std::nullopt);
    EXPECT_EQ(b.bind(kStop, Cc(64, 1)), kPlay);       // moved
    EXPECT_EQ(b.triggerOf(kPlay), std::nullopt);
    EXPECT_EQ(b.lookup(CcPress(64, 1)), kStop);
    EXPECT_EQ(b.bind(kStop, Cc(64, 1)), std::nullopt);  // the same again: nothing lost
    EXPECT_EQ(b.bind(kStop, Cc(65, 1)), std::nullopt);  // a command's new event replaces its old one
    EXPECT_EQ(b.lookup(CcPress(64, 1)), std::nullopt);
    EXPECT_EQ(b.lookup(CcPress(65, 1)), kStop);
    EXPECT_EQ(b.bindings().size(), 1u);
    // An invalid trigger or command changes nothing.
    EXPECT_EQ(b.bind(kPlay, Cc(128, 1)), std::nullopt);
    EXPECT_EQ(b.bind(kPlay, Cc(1, 17)), std::nullopt);
    EXPECT_EQ(b.bind(kPlay, {EventKind::Mmc, 0x09, 0}), std::nullopt);
    EXPECT_EQ(b.bind(kPlay, {EventKind::Mmc, mmc::kPlay, 3}), std::nullopt);
    EXPECT_EQ(b.bind({Action::Locate, 0}, Cc(65, 1)), std::nullopt);
    EXPECT_EQ(b.bindings().size(), 1u);
    EXPECT_EQ(b.lookup(CcPress(65, 1)), kStop);
}

TEST(ControlBindings, ClearOneOrAllAndKeepCommandOrder) {
    Bindings b;
    b.bind(kArm24, Cc(20, 1));
    b.bind(kLoc3, Cc(21, 1));
    b.bind(kPlay, Cc(22, 1));
    ASSERT_EQ(b.bindings().size(), 3u);
    // bindings() lists entries in command order, not in the order they were bound.
    EXPECT_EQ(b.bindings()[0].command, kPlay);
    EXPECT_EQ(b.bindings()[1].command, kLoc3);
    EXPECT_EQ(b.bindings()[2].command, kArm24);
    // clear reports whether it removed anything, so a second clear of the same command is false.
    EXPECT_TRUE(b.clear(kLoc3));
    EXPECT_FALSE(b.clear(kLoc3));
    EXPECT_EQ(b.lookup(CcPress(21, 1)), std::nullopt);
    EXPECT_EQ(b.lookup(CcPress(20, 1)), kArm24);
    b.clearAll();
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(b.lookup(CcPress(20, 1)), std::nullopt);
}

TEST(ControlBindings, ShownTexts) {
    struct Case {
        Trigger t;
        const char* text;
    };
    const Case cases[] = {
        {Cc(64, 1), "CC 64 ch 1 (Sustain)"},
        {Cc(67, kAnyChannel), "CC 67 any ch (Soft pedal)"},
        {Cc(20, 16), "CC 20 ch 16"},
        {NoteT(60, 10), "Note C3 ch 10"},
        {NoteT(61, 1), "Note C#3 ch 1"},
        {NoteT(0, kAnyChannel), "Note C-2 any ch"},
        {NoteT(127, 2), "Note G8 ch 2"},
        {NoteT(69, 1), "Note A3 ch 1"},
        {{EventKind::Program, 5, kAnyChannel}, "Program 5 any ch"},
        {{EventKind::Mmc, mmc::kPlay, 0}, "MMC Play"},
        {{EventKind::Mmc, mmc::kDeferredPlay, 0}, "MMC Deferred Play"},
        {{EventKind::Mmc, mmc::kRecordStrobe, 0}, "MMC Record Strobe"},
        {{EventKind::Mmc, mmc::kLocate, 0}, "MMC Locate"},
    };
    // Only some controllers carry a name. Notes count 60 as C3 (60 / 12 = 5, and 5 - 2 = 3), so 0
    // is C-2 and 127 is G8. Program numbers are shown as given, and MMC triggers show their
    // command name.
    for (const Case& c : cases) EXPECT_EQ(TriggerText(c.t), c.text);
}

} // namespace
} // namespace vt::control
