// The simulated recorder on a manual clock: what it sends, decoded with the
// program's own time-code assembly and track-status decoder.
#include <gtest/gtest.h>

#include <random>

#include "midi/MtcTime.h"
#include "mmc/MmcMessages.h"
#include "recorder/Recorder.h"
#include "recorder/RecorderRunner.h"
#include "support/TestText.h"
#include "tracks/TrackStatus.h"

namespace {

using namespace std::chrono_literals;
using vt::recorder::FrameText;
using vt::recorder::Nanos;
using vt::recorder::Recorder;
using vt::recorder::RecorderRunner;
using vt::recorder::Transport;
using vt::test::Bytes;
using vt::test::Hex;

int32_t FrameOf(int h, int m, int s, int f) { return ((h * 60 + m) * 60 + s) * 30 + f; }

std::string Cmd(int code) { return vt::mmc::MMC_BuildCmd(0, static_cast<int16_t>(code)); }
std::string LocateTo(int h, int m, int s, int f) {
    return vt::mmc::MMC_BuildLocate(5, static_cast<int16_t>(h), static_cast<int16_t>(m), static_cast<int16_t>(s),
                                    static_cast<int16_t>(f));
}
// MASKED WRITE of TRACK RECORD READY for one track (index 0..23) of a 24-track machine.
std::string ArmTrack(int track, bool on) {
    const int n = (track + 5) / 7, mask = 1 << ((track + 5) % 7);
    return Bytes({0xF0, 0x7F, 0x7F, 0x06, 0x41, 0x04, 0x4F, n, mask, on ? mask : 0, 0xF7});
}
std::string FullFrame(int h, int m, int s, int f) {
    return Bytes({0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x60 | h, m, s, f, 0xF7});
}

constexpr int kStop = 0x01, kPlay = 0x03, kFF = 0x04, kRew = 0x05, kRecStrobe = 0x06, kRecExit = 0x07,
              kJogOn = 0x20, kJogOff = 0x21;

struct Sent {
    Nanos at;
    std::string bytes;
};

class RecorderTest : public ::testing::Test {
protected:
    RecorderRunner runner{RecorderRunner::Clock::Manual, [this](const std::string& m) { sent.push_back({runner.Now(), m}); },
                          [this](const std::string& line) { events.push_back(line); }};
    std::vector<Sent> sent;
    std::vector<std::string> events;

    void send(const std::string& m) { runner.Receive(m); }
    Transport transport() { return runner.Inspect([](const Recorder& r) { return r.transport(); }); }
    int32_t frame() { return runner.Inspect([](const Recorder& r) { return r.Frame(); }); }
    bool recording() { return runner.Inspect([](const Recorder& r) { return r.recording(); }); }
    uint32_t ready() { return runner.Inspect([](const Recorder& r) { return r.readyTracks(); }); }
    std::vector<vt::recorder::Take> takes() {
        return runner.Inspect([](const Recorder& r) { return r.takes(); });
    }
    std::vector<Sent> quarterFrames() const {
        std::vector<Sent> q;
        for (auto& s : sent)
            if (s.bytes.size() == 2 && static_cast<unsigned char>(s.bytes[0]) == 0xF1) q.push_back(s);
        return q;
    }
    std::vector<std::string> fullFrames() const {
        std::vector<std::string> f;
        vt::midi::MtcTime mtc;
        for (auto& s : sent)
            if (vt::midi::MTC_ApplyFullFrame(mtc, s.bytes)) f.push_back(mtc.TimeText);
        return f;
    }
    // Feeds the quarter frames sent to the program's assembly; at every
    // refresh the time shown must be the frame under the head at that
    // moment: `start` plus a frame for every four pieces.
    void expectDecodedTimesFollow(int32_t start, int expectedRefreshes) {
        vt::midi::MtcTime mtc;
        int16_t seen = 0;
        int32_t value = 0;
        int refreshes = 0;
        const auto qf = quarterFrames();
        for (std::size_t k = 0; k < qf.size(); ++k) {
            const auto r = vt::midi::MTC_ApplyQuarterFrame(mtc, seen, value, static_cast<unsigned char>(qf[k].bytes[1]));
            ASSERT_EQ(r.piece, static_cast<int>((4 * start + k) % 8)) << "pieces out of order at " << k;
            if (!r.refreshed) continue;
            ++refreshes;
            ASSERT_EQ(mtc.TimeText, FrameText(start + static_cast<int32_t>(k / 4))) << "quarter frame " << k;
        }
        EXPECT_EQ(refreshes, expectedRefreshes);
    }
};

TEST_F(RecorderTest, OneSecondOfPlayIsOneHundredTwentyPacedQuarterFramesThatDecodeToTheTimeUnderTheHead) {
    send(Cmd(kPlay));
    runner.Advance(1s - 1ns);
    const auto qf = quarterFrames();
    ASSERT_EQ(qf.size(), 120u);
    for (std::size_t k = 0; k < qf.size(); ++k) {
        // On its own tick of 1/120 s, never two together.
        EXPECT_EQ(qf[k].at.count(), (static_cast<int64_t>(k) * 1'000'000'000 + 119) / 120) << k;
        if (k % 8 == 7) EXPECT_EQ(static_cast<unsigned char>(qf[k].bytes[1]) & 0x0E, 0x06) << "30 fps rate bits";
    }
    expectDecodedTimesFollow(0, 29);  // pieces 3 and 7 of every sequence, the first piece 3 excepted
    EXPECT_EQ(transport(), Transport::Playing);
    EXPECT_EQ(frame(), 29);
}

TEST_F(RecorderTest, LocateSendsTheFullFrameAndPlayRunsOnFromThereAcrossTheMinute) {
    send(LocateTo(0, 0, 59, 21));
    EXPECT_EQ(fullFrames(), (std::vector<std::string>{"00:00:59.21"}));
    EXPECT_EQ(Hex(sent.back().bytes), Hex(FullFrame(0, 0, 59, 21)));
    EXPECT_EQ(transport(), Transport::Stopped);
    sent.clear();

    // From an odd frame the first piece is piece 4.
    send(Cmd(kPlay));
    runner.Advance(500ms);
    ASSERT_EQ(Hex(quarterFrames().front().bytes), Hex(Bytes({0xF1, 0x40})));
    expectDecodedTimesFollow(FrameOf(0, 0, 59, 21), 14);
    EXPECT_EQ(frame(), FrameOf(0, 1, 0, 6));

    // LOCATE while playing stops there.
    send(LocateTo(1, 2, 3, 4));
    EXPECT_EQ(transport(), Transport::Stopped);
    EXPECT_EQ(frame(), FrameOf(1, 2, 3, 4));
    EXPECT_EQ(Hex(sent.back().bytes), Hex(FullFrame(1, 2, 3, 4)));
    const std::size_t count = sent.size();
    runner.Advance(1s);
    EXPECT_EQ(sent.size(), count) << "nothing is sent while stopped";
}

TEST_F(RecorderTest, StopSendsAFullFrameOfWhereTheTapeStopped) {
    send(Cmd(kPlay));
    runner.Advance(2s + 40ms);  // 2 s and 1.2 frames
    send(Cmd(kStop));
    EXPECT_EQ(transport(), Transport::Stopped);
    EXPECT_EQ(frame(), FrameOf(0, 0, 2, 1));
    EXPECT_EQ(Hex(sent.back().bytes), Hex(FullFrame(0, 0, 2, 1)));
}

TEST_F(RecorderTest, WindingSendsAFullFrameEveryTenthOfASecondAndStopsAtEitherEndOfTheDay) {
    struct Case {
        const char* name;
        std::string from;
        int command;
        std::vector<std::string> frames;  // after the locate's own
        int32_t end;
    };
    const Case cases[] = {
        {"rewind", LocateTo(0, 0, 2, 0), kRew, {"00:00:02.00", "00:00:01.00", "00:00:00.00"}, 0},
        {"fast forward", LocateTo(23, 59, 59, 0), kFF, {"23:59:59.00", "23:59:59.29"}, vt::recorder::kLastFrame},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecorderRunner r{RecorderRunner::Clock::Manual, [&](const std::string& m) { sent.push_back({r.Now(), m}); }};
        r.Receive(c.from);
        sent.clear();
        const Nanos start = r.Now();
        r.Receive(Cmd(c.command));
        r.Advance(1s);
        EXPECT_EQ(fullFrames(), c.frames);
        for (std::size_t i = 0; i < sent.size(); ++i)
            EXPECT_EQ(sent[i].at - start, Nanos(100ms) * static_cast<int>(i));
        EXPECT_EQ(r.Inspect([](const Recorder& rec) { return rec.transport(); }), Transport::Stopped);
        EXPECT_EQ(r.Inspect([](const Recorder& rec) { return rec.Frame(); }), c.end);
        EXPECT_TRUE(quarterFrames().empty());
        sent.clear();
    }
    // Fast forward from zero winds on.
    send(Cmd(kFF));
    runner.Advance(250ms);
    EXPECT_EQ(fullFrames(), (std::vector<std::string>{"00:00:00.00", "00:00:01.00", "00:00:02.00"}));
    EXPECT_EQ(transport(), Transport::FastForward);
}

TEST_F(RecorderTest, ADriverThatComesLateSendsNoBurstAndTheNextSequenceStartsOnItsOwnTick) {
    std::vector<Sent> out;
    Recorder r([&](const std::string& m) { out.push_back({Nanos(0), m}); });
    r.Receive(Cmd(kPlay), 0ns);
    ASSERT_EQ(out.size(), 1u);
    r.Advance(50ms);  // six ticks late
    EXPECT_EQ(out.size(), 1u);
    EXPECT_EQ(r.NextDue(), Nanos((8 * 1'000'000'000LL + 119) / 120));
    r.Advance(r.NextDue());
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(Hex(out.back().bytes), Hex(Bytes({0xF1, 0x02})));  // piece 0 of frame 2
}

TEST_F(RecorderTest, RecordStrobeFromStopPlaysAndRecordsTheReadyTracksAndRecordExitLogsTheTake) {
    send(LocateTo(0, 0, 10, 0));
    send(ArmTrack(0, true));
    send(ArmTrack(2, true));
    sent.clear();
    send(Cmd(kRecStrobe));
    EXPECT_EQ(transport(), Transport::Playing);
    EXPECT_TRUE(recording());
    ASSERT_FALSE(quarterFrames().empty()) << "time code starts at once";
    runner.Advance(2s);
    send(Cmd(kRecExit));
    EXPECT_FALSE(recording());
    EXPECT_EQ(transport(), Transport::Playing) << "record exit leaves the tape rolling";
    ASSERT_EQ(takes().size(), 1u);
    EXPECT_EQ(takes()[0].tracks, 0b101u);
    EXPECT_EQ(takes()[0].startFrame, FrameOf(0, 0, 10, 0));
    EXPECT_EQ(takes()[0].endFrame, FrameOf(0, 0, 12, 0));
    EXPECT_NE(std::find(events.begin(), events.end(), "take 1: tracks 1 3 from 00:00:10.00 to 00:00:12.00"),
              events.end());
}

TEST_F(RecorderTest, TheTakeLogKeepsEveryPassAndAnythingThatLeavesPlayEndsTheTake) {
    send(ArmTrack(4, true));
    send(Cmd(kPlay));
    runner.Advance(1s);
    send(Cmd(kRecStrobe));      // punch in while playing
    runner.Advance(1s);
    send(Cmd(kStop));           // stop ends the take
    send(Cmd(kRecStrobe));      // from stop: roll and record
    runner.Advance(500ms);
    send(LocateTo(0, 0, 0, 0)); // locate ends it too
    send(Cmd(kPlay));
    send(Cmd(kRecStrobe));
    runner.Advance(100ms);
    send(Cmd(kFF));             // and so does winding
    const auto log = takes();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].startFrame, 30);
    EXPECT_EQ(log[0].endFrame, 60);
    EXPECT_EQ(log[1].startFrame, 60);
    EXPECT_EQ(log[1].endFrame, 75);
    EXPECT_EQ(log[2].startFrame, 0);
    EXPECT_EQ(log[2].endFrame, 3);
    for (auto& t : log) EXPECT_EQ(t.tracks, 1u << 4);
    EXPECT_FALSE(recording());

    // A track made ready while recording ends the take; the next one has it.
    send(Cmd(kPlay));
    send(Cmd(kRecStrobe));
    runner.Advance(100ms);
    send(ArmTrack(5, true));
    runner.Advance(100ms);
    send(Cmd(kStop));
    ASSERT_EQ(takes().size(), 5u);
    EXPECT_EQ(takes()[3].tracks, 1u << 4);
    EXPECT_EQ(takes()[4].tracks, (1u << 4) | (1u << 5));
    EXPECT_EQ(takes()[3].endFrame, takes()[4].startFrame);
}

TEST_F(RecorderTest, RecordIsRefusedWhileNoTrackIsReady) {
    send(Cmd(kRecStrobe));
    EXPECT_EQ(transport(), Transport::Stopped);
    EXPECT_TRUE(sent.empty());
    send(Cmd(kPlay));
    send(Cmd(kRecStrobe));
    EXPECT_FALSE(recording());
    EXPECT_TRUE(takes().empty());
    EXPECT_NE(std::find(events.begin(), events.end(), "record refused: no track is ready"), events.end());
}

TEST_F(RecorderTest, WriteAndMaskedWriteAreAnsweredWithOneMaskedWriteReportPerChangedTrack) {
    auto reports = [&] {
        std::vector<std::string> r;
        for (auto& s : sent)
            if (vt::tracks::IsTrackStatusReport(s.bytes)) r.push_back(Hex(s.bytes));
        sent.clear();
        return r;
    };
    // WRITE of a 24-track bitmap with tracks 1 and 10.
    send(Bytes({0xF0, 0x7F, 0x00, 0x06, 0x40, 0x07, 0x4F, 0x05, 0x20, 0x00, 0x01, 0x00, 0x00, 0xF7}));
    EXPECT_EQ(reports(), (std::vector<std::string>{Hex(Bytes({0xF0, 0x7F, 0x00, 0x06, 0x41, 0x04, 0x4F, 0x00, 0x20, 0x20, 0xF7})),
                                                   Hex(Bytes({0xF0, 0x7F, 0x00, 0x06, 0x41, 0x04, 0x4F, 0x02, 0x01, 0x01, 0xF7}))}));
    EXPECT_EQ(ready(), (1u << 0) | (1u << 9));
    // The same bitmap again changes nothing and is not answered.
    send(Bytes({0xF0, 0x7F, 0x00, 0x06, 0x40, 0x07, 0x4F, 0x05, 0x20, 0x00, 0x01, 0x00, 0x00, 0xF7}));
    EXPECT_TRUE(reports().empty());
    // An 8-track machine's WRITE (two bitmap bytes) with track 2 only: the
    // bytes left out are 0, so track 10 goes safe too.
    send(Bytes({0xF0, 0x7F, 0x00, 0x06, 0x40, 0x04, 0x4F, 0x02, 0x40, 0x00, 0xF7}));
    auto r = reports();
    EXPECT_EQ(r.size(), 3u);
    EXPECT_EQ(ready(), 1u << 1);
    // MASKED WRITE of track 24, and of three tracks at once.
    send(ArmTrack(23, true));
    EXPECT_EQ(reports(), (std::vector<std::string>{Hex(Bytes({0xF0, 0x7F, 0x00, 0x06, 0x41, 0x04, 0x4F, 0x04, 0x01, 0x01, 0xF7}))}));
    send(Bytes({0xF0, 0x7F, 0x00, 0x06, 0x41, 0x04, 0x4F, 0x01, 0x07, 0x05, 0xF7}));  // tracks 3, 4, 5: on, off, on
    EXPECT_EQ(reports().size(), 2u);
    EXPECT_EQ(ready(), (1u << 1) | (1u << 2) | (1u << 4) | (1u << 23));

    // Every report reads back through the program's decoder as the track it names.
    for (int t = 0; t < 24; ++t) {
        send(ArmTrack(t, !(ready() & (1u << t))));
        ASSERT_EQ(sent.size(), 1u);
        auto decoded = vt::tracks::DecodeTrackStatus(sent[0].bytes);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->index, t);
        EXPECT_EQ(decoded->armed, (ready() & (1u << t)) != 0);
        sent.clear();
    }
}

TEST_F(RecorderTest, JogStepsMoveByTheStepCountInFramesAndStopAtZero) {
    send(LocateTo(0, 0, 1, 0));
    send(Cmd(kPlay));
    runner.Advance(100ms);
    send(Cmd(kJogOn));
    EXPECT_EQ(transport(), Transport::Jog);
    EXPECT_EQ(frame(), 33);
    sent.clear();
    send(Bytes({0xF0, 0x7F, 0x00, 0x06, 0x48, 0x01, 0x02, 0xF7}));   // forward 2
    send(Bytes({0xF0, 0x7F, 0x00, 0x06, 0x48, 0x01, 0x05, 0xF7}));   // forward 5
    send(Bytes({0xF0, 0x7F, 0x00, 0x06, 0x48, 0x01, 0x42, 0xF7}));   // reverse 2
    EXPECT_EQ(fullFrames(), (std::vector<std::string>{"00:00:01.05", "00:00:01.10", "00:00:01.08"}));
    EXPECT_EQ(transport(), Transport::Jog);
    send(Bytes({0xF0, 0x7F, 0x00, 0x06, 0x48, 0x01, 0x7F, 0xF7}));   // reverse 63, past zero
    EXPECT_EQ(frame(), 0);
    send(Cmd(kJogOff));
    EXPECT_EQ(transport(), Transport::Stopped);
}

TEST_F(RecorderTest, MalformedMessagesChangeNothing) {
    const std::string messages[] = {
        "",
        Bytes({0xF0}),
        Bytes({0xF0, 0x7F, 0x00, 0x06}),
        Bytes({0xF0, 0x7F, 0x00, 0x06, 0x03}),                                 // no F7
        Bytes({0xF0, 0x7F, 0x00, 0x06, 0x03, 0x80, 0xF7}),                     // a status byte inside
        Bytes({0xF0, 0x7E, 0x00, 0x06, 0x03, 0xF7}),                           // not real time
        Bytes({0xF0, 0x7F, 0x00, 0x07, 0x03, 0xF7}),                           // an MMC response, not a command
        Bytes({0xF0, 0x7F, 0x00, 0x06, 0x44, 0xF7}),                           // LOCATE without its count
        Bytes({0xF0, 0x7F, 0x00, 0x06, 0x44, 0x06, 0x01, 0x01, 0x02, 0xF7}),   // LOCATE cut short
        Bytes({0xF0, 0x7F, 0x00, 0x06, 0x44, 0x06, 0x01, 0x18, 0x00, 0x00, 0x00, 0x00, 0xF7}),  // hour 24
        Bytes({0xF0, 0x7F, 0x00, 0x06, 0x44, 0x06, 0x01, 0x00, 0x3C, 0x00, 0x00, 0x00, 0xF7}),  // minute 60
        Bytes({0xF0, 0x7F, 0x00, 0x06, 0x44, 0x06, 0x01, 0x00, 0x00, 0x00, 0x1E, 0x00, 0xF7}),  // frame 30
        Bytes({0xF0, 0x7F, 0x00, 0x06, 0x44, 0x01, 0x00, 0xF7}),               // LOCATE from a field
        Bytes({0xF0, 0x7F, 0x00, 0x06, 0x01, 0x44, 0x06, 0x01, 0x01, 0xF7}),   // STOP, then a LOCATE cut short
        Bytes({0xF0, 0x7F, 0x00, 0x06, 0x40, 0x07, 0x4F, 0x05, 0x20, 0xF7}),   // WRITE longer than the message
        Bytes({0xF0, 0x7F, 0x00, 0x06, 0x40, 0x03, 0x4F, 0x05, 0x20, 0xF7}),   // bitmap longer than the WRITE
        Bytes({0xF0, 0x7F, 0x00, 0x06, 0x40, 0x02, 0x4E, 0x01, 0xF7}),         // WRITE of another field
        Bytes({0xF0, 0x7F, 0x00, 0x06, 0x41, 0x03, 0x4F, 0x00, 0x20, 0xF7}),   // MASKED WRITE without data
        Bytes({0xF0, 0x7F, 0x00, 0x06, 0x41, 0x04, 0x4E, 0x00, 0x20, 0x20, 0xF7}),  // of another field
        Bytes({0xF0, 0x7F, 0x00, 0x06, 0x48, 0x00, 0xF7}),                     // STEP without a step
        Bytes({0xF0, 0x7F, 0x00, 0x06, 0x00, 0x01, 0xF7}),                     // an extension
        Bytes({0xF0, 0x7F, 0x00, 0x06, 0x0D, 0x09, 0x7F, 0xF7}),               // commands it does not know
        Bytes({0x90, 0x40, 0x7F}),
        Bytes({0xF1, 0x20}),
        Bytes({0xF7}),
    };
    // A recorder stopped at 00:00:05.00 with track 1 ready.
    send(LocateTo(0, 0, 5, 0));
    send(ArmTrack(0, true));
    sent.clear();
    for (const auto& m : messages) {
        SCOPED_TRACE(Hex(m));
        send(m);
        EXPECT_TRUE(sent.empty());
        EXPECT_EQ(transport(), Transport::Stopped);
        EXPECT_EQ(frame(), 150);
        EXPECT_EQ(ready(), 1u);
        EXPECT_TRUE(takes().empty());
        sent.clear();
    }
}

TEST_F(RecorderTest, AnyByteSequenceKeepsTheRecorderWithinTheDay) {
    // Valid commands with bytes changed, cut or added, fed in at random moments.
    const std::string seeds[] = {Cmd(kPlay), Cmd(kRecStrobe), Cmd(kRew), Cmd(kFF), LocateTo(23, 59, 59, 29),
                                 ArmTrack(0, true), Bytes({0xF0, 0x7F, 0x00, 0x06, 0x48, 0x01, 0x7F, 0xF7}),
                                 Bytes({0xF0, 0x7F, 0x00, 0x06, 0x40, 0x07, 0x4F, 0x05, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0xF7})};
    std::mt19937 rng(15);
    for (int i = 0; i < 20000; ++i) {
        std::string m = seeds[rng() % std::size(seeds)];
        switch (rng() % 4) {
        case 0: m[rng() % m.size()] = static_cast<char>(rng()); break;
        case 1: m.resize(rng() % (m.size() + 1)); break;
        case 2: m.insert(rng() % (m.size() + 1), 1, static_cast<char>(rng())); break;
        default: break;
        }
        send(m);
        runner.Advance(Nanos(rng() % 50'000'000));
        const int32_t f = frame();
        ASSERT_GE(f, 0);
        ASSERT_LE(f, vt::recorder::kLastFrame);
        sent.clear();
    }
    for (const auto& t : takes()) EXPECT_LE(t.startFrame, t.endFrame);
}

} // namespace
