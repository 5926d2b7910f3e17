/*
 * Checks the control-message decoder by feeding byte messages, one call each, into a fresh Decoder
 * and comparing the events it appends with the expected presses and releases. The tables cover
 * channel messages with running status, real-time bytes mixed into messages, control changes that
 * count only when they cross sides per channel and controller, reset, and MMC transport commands
 * carried in SysEx. The last test feeds malformed SysEx in heap buffers of exactly their size, so
 * any read past the end shows under the address sanitizer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "control/ControlEvents.h"

namespace vt::control {
namespace {

using Bytes = std::vector<uint8_t>;

// Fields go in the order kind, number, channel, press. The channel is the 1-based number the
// decoder reports, so status 0x99 below gives channel 10 and 0x95 gives channel 6.
Event Press(EventKind k, int n, int ch) { return {k, static_cast<uint8_t>(n), static_cast<uint8_t>(ch), true}; }
Event Release(EventKind k, int n, int ch) { return {k, static_cast<uint8_t>(n), static_cast<uint8_t>(ch), false}; }
// MMC events carry the command in the number field, channel 0 and press true, which is how every
// MMC expectation below is written.
Event Mmc(int cmd) { return {EventKind::Mmc, static_cast<uint8_t>(cmd), 0, true}; }
constexpr auto Note = EventKind::Note;
constexpr auto CC = EventKind::CC;
constexpr auto Program = EventKind::Program;

// Renders events for failure output, with the kind as its integer value. A note press on 60 with
// channel 1 prints as "{k 60 ch1 press} ", where k is the note kind's value.
std::string Show(const std::vector<Event>& events) {
    std::string s;
    for (const Event& e : events)
        s += "{" + std::to_string(static_cast<int>(e.kind)) + " " + std::to_string(e.number) + " ch" +
             std::to_string(e.channel) + (e.press ? " press} " : " release} ");
    return s;
}

// Each case: the messages in the order they arrive (one per call), and the
// events they give.
struct Case {
    const char* name;
    std::vector<Bytes> messages;
    std::vector<Event> events;
};

// Each case on a fresh decoder.
void CheckCases(std::span<const Case> cases) {
    // Each case gets its own decoder, so running status and controller sides left by one case
    // cannot change the next case's events.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Decoder d;
        std::vector<Event> got;
        // decode appends to got, so the events from all of a case's messages collect in arrival
        // order.
        for (const Bytes& m : c.messages) d.decode(m.data(), m.size(), got);
        EXPECT_EQ(got, c.events) << Show(got);
    }
}

TEST(ControlDecoder, TurnsMessagesIntoPressesAndReleases) {
    // In "running status carried to the next message", the second message {60, 0} has no status
    // byte and reuses 0x95. Because velocity is 0, it becomes a channel 6 release.
    const Case cases[] = {
        {"note on and note off", {{0x90, 60, 100}, {0x80, 60, 0}}, {Press(Note, 60, 1), Release(Note, 60, 1)}},
        {"note on with velocity 0 is a release", {{0x99, 36, 90}, {0x99, 36, 0}},
         {Press(Note, 36, 10), Release(Note, 36, 10)}},
        {"running status within one message", {{0x90, 60, 100, 62, 100, 60, 0}},
         {Press(Note, 60, 1), Press(Note, 62, 1), Release(Note, 60, 1)}},
        {"running status carried to the next message", {{0x95, 60, 100}, {60, 0}},
         {Press(Note, 60, 6), Release(Note, 60, 6)}},
        {"data without any status gives nothing", {{60, 100}, {0x40}}, {}},
        {"a system common message ends running status", {{0x90, 60, 100}, {0xF1, 0x12}, {60, 0}},
         {Press(Note, 60, 1)}},
        {"real-time bytes between status and data", {{0x90, 0xF8, 60, 0xFE, 100, 0xFA}}, {Press(Note, 60, 1)}},
        {"real-time bytes keep running status", {{0xB0, 64, 127}, {0xF8}, {64, 0}},
         {Press(CC, 64, 1), Release(CC, 64, 1)}},
        {"program change is a press", {{0xC4, 5}, {0xC4, 5}}, {Press(Program, 5, 5), Press(Program, 5, 5)}},
        {"program change with running status", {{0xC0, 1, 2}}, {Press(Program, 1, 1), Press(Program, 2, 1)}},
        {"aftertouch and pitch bend give nothing", {{0xA0, 60, 10}, {0xD0, 3}, {0xE0, 0, 64}}, {}},
        {"a message cut short by the next status is dropped", {{0x90, 60, 0xB0, 64, 127}}, {Press(CC, 64, 1)}},
        {"a message cut short by the end is dropped", {{0x90, 60}, {0xC0}}, {}},
    };
    CheckCases(cases);
}

// A value of 64 or more is high and 63 or less is low, and every pair starts low. So the first
// {64, 0} gives nothing. In the sweep, 10 and 50 stay low, 70 gives a press, 90 and 70 stay high,
// 30 gives a release, and 0 gives nothing.
TEST(ControlDecoder, ControlChangeCountsOnlyCrossingsOf64PerChannelAndController) {
    const Case cases[] = {
        {"a bouncing pedal 0/127/0 gives one event per crossing",
         {{0xB0, 64, 0}, {0xB0, 64, 127}, {0xB0, 64, 0}, {0xB0, 64, 127}},
         {Press(CC, 64, 1), Release(CC, 64, 1), Press(CC, 64, 1)}},
        {"the threshold: 63 is low, 64 is high", {{0xB0, 64, 63}, {0xB0, 64, 64}, {0xB0, 64, 63}},
         {Press(CC, 64, 1), Release(CC, 64, 1)}},
        {"repeated values on one side are no new press", {{0xB0, 64, 100}, {0xB0, 64, 127}, {0xB0, 64, 64}},
         {Press(CC, 64, 1)}},
        {"a continuous controller sweeping up and down",
         {{0xB2, 11, 10, 11, 50, 11, 70, 11, 90, 11, 70, 11, 30, 11, 0}}, {Press(CC, 11, 3), Release(CC, 11, 3)}},
        {"channels and controllers keep their own sides",
         {{0xB0, 64, 127}, {0xB1, 64, 127}, {0xB0, 65, 127}, {0xB0, 64, 127}},
         {Press(CC, 64, 1), Press(CC, 64, 2), Press(CC, 65, 1)}},
    };
    CheckCases(cases);
}

TEST(ControlDecoder, ResetForgetsRunningStatusAndThePedalsSides) {
    Decoder d;
    std::vector<Event> got;
    const Bytes down{0xB0, 64, 127};
    d.decode(down.data(), down.size(), got);
    // Reset clears two things. Without the first, {64, 127} would run under the old CC status.
    // Without the second, the next down would count as a repeat on the high side rather than a new
    // press.
    d.reset();
    const Bytes data{64, 127};
    d.decode(data.data(), data.size(), got);        // no status any more
    d.decode(down.data(), down.size(), got);        // a press again
    EXPECT_EQ(got, (std::vector<Event>{Press(CC, 64, 1), Press(CC, 64, 1)})) << Show(got);
}

// Any device number is accepted, including 0x7F and 0. In the string case, 0x0D gives nothing,
// 0x01 gives Mmc(1), 0x4C with count 2 steps over 0x10 and 0x20, and 0x02 gives Mmc(2). Locate
// consumes its count and the bytes after it.
TEST(ControlDecoder, ReadsMmcTransportCommandsOfAnyDevice) {
    const Case cases[] = {
        {"every transport command, device 0x10",
         {{0xF0, 0x7F, 0x10, 0x06, 0x01, 0xF7}, {0xF0, 0x7F, 0x10, 0x06, 0x02, 0xF7},
          {0xF0, 0x7F, 0x10, 0x06, 0x03, 0xF7}, {0xF0, 0x7F, 0x10, 0x06, 0x04, 0xF7},
          {0xF0, 0x7F, 0x10, 0x06, 0x05, 0xF7}, {0xF0, 0x7F, 0x10, 0x06, 0x06, 0xF7},
          {0xF0, 0x7F, 0x10, 0x06, 0x07, 0xF7}},
         {Mmc(1), Mmc(2), Mmc(3), Mmc(4), Mmc(5), Mmc(6), Mmc(7)}},
        {"all-call device 7F and device 0", {{0xF0, 0x7F, 0x7F, 0x06, 0x02, 0xF7}, {0xF0, 0x7F, 0x00, 0x06, 0x01, 0xF7}},
         {Mmc(2), Mmc(1)}},
        {"locate with a time", {{0xF0, 0x7F, 0x01, 0x06, 0x44, 0x06, 0x01, 0x21, 0x02, 0x03, 0x04, 0x00, 0xF7}},
         {Mmc(0x44)}},
        {"locate to a register", {{0xF0, 0x7F, 0x01, 0x06, 0x44, 0x02, 0x00, 0x08, 0xF7}}, {Mmc(0x44)}},
        {"a string of commands, unknown ones stepped over",
         {{0xF0, 0x7F, 0x01, 0x06, 0x0D, 0x01, 0x4C, 0x02, 0x10, 0x20, 0x02, 0xF7}}, {Mmc(1), Mmc(2)}},
        {"real-time bytes inside the message", {{0xF0, 0xF8, 0x7F, 0x01, 0x06, 0xFE, 0x02, 0xF7}}, {Mmc(2)}},
        {"running status does not survive a SysEx", {{0x90, 60, 100}, {0xF0, 0x7F, 0x01, 0x06, 0x01, 0xF7}, {60, 0}},
         {Press(Note, 60, 1), Mmc(1)}},
    };
    CheckCases(cases);
}

// Every message here must give no event, except the one cut off by a note-on status. That note
// still decodes as a press on channel 1.
TEST(ControlDecoder, SkipsMalformedSysExWithoutReadingPastItsEnd) {
    // Each message is copied into a buffer of exactly its size, so a read
    // past the end shows under the address sanitizer.
    const std::vector<Bytes> bad = {
        {0xF0, 0x7F, 0x01, 0x06, 0x02},                    // no F7
        {0xF0, 0x7F, 0x01, 0x06, 0xF7},                    // no command
        {0xF0, 0x7F, 0x01, 0x07, 0x02, 0xF7},              // a response, not a command
        {0xF0, 0x7E, 0x01, 0x06, 0x02, 0xF7},              // non-real-time universal
        {0xF0, 0x43, 0x01, 0x06, 0x02, 0xF7},              // a maker's own
        {0xF0, 0x7F, 0x01, 0x06, 0x44, 0xF7},              // locate without its count
        {0xF0, 0x7F, 0x01, 0x06, 0x44, 0x06, 0x01, 0x21, 0xF7},  // locate cut short
        {0xF0, 0x7F, 0x01, 0x06, 0x44, 0x03, 0x01, 0x21, 0x02, 0xF7},  // locate of a wrong length
        {0xF0, 0x7F, 0x01, 0x06, 0x4C, 0x7F, 0xF7},        // count beyond the message
        {0xF0, 0x7F, 0x01, 0x06, 0x00, 0x02, 0xF7},        // an extension byte
        {0xF0, 0x7F, 0x01, 0x06, 0x02, 0x90, 60, 100},     // ended by a status byte: the note remains
        {0xF0},
        {0xF7},
    };
    for (const Bytes& m : bad) {
        Decoder d;
        std::vector<Event> got;
        // The buffer is exactly m.size() bytes long. For the one-byte messages {0xF0} and {0xF7},
        // the decoder must stop at the first byte.
        const auto copy = std::make_unique<uint8_t[]>(m.size());
        std::copy(m.begin(), m.end(), copy.get());
        d.decode(copy.get(), m.size(), got);
        // Only the message whose sixth byte is 0x90 expects the note. Index 5 is read only when
        // size > 5, so the short messages are never indexed past their end.
        const bool noteOnly = m.size() > 5 && m[5] == 0x90;
        EXPECT_EQ(got, noteOnly ? std::vector<Event>{Press(Note, 60, 1)} : std::vector<Event>{})
            << Show(got) << " from " << m.size() << " bytes";
    }
}

} // namespace
} // namespace vt::control
