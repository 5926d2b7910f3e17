#pragma once
#include <cstdint>
#include <string>

#include "app/SharedState.h"

namespace vt::spoken {

// What a screen reader hears about the machine, besides the captions.

// The transport in a word, for the time display's description: "Stopped",
// "Playing", "Recording", "Winding" or "Jog", followed by ", Locked" while
// the transport lock is on.
std::string TransportReadout(const SharedState& st);

// Transport command Index (0 Play ... 9 shuttle forward) by its name.
std::string CommandName(int16_t Index);

// Why a transport command did nothing; empty when it did something. Checked
// before the command runs, against the state it meets.
std::string WhyCommandIgnored(const SharedState& st, int16_t Index);

// "Locked: <what> ignored".
std::string Locked(const std::string& what);

// The time display's accessible name while the time code rolls: it follows
// the caption at most once a second, so that a screen reader is not asked to
// speak thirty names a second. A caption that comes alone (the transport
// stopped and the time quiet) is spoken at once.
class TimeNamePace {
public:
    static constexpr int64_t kIntervalMs = 1000;  // one name a second while rolling
    static constexpr int64_t kBurstMs = 100;      // captions this close: the time rolls

    // A new caption at `nowMs`. `transportMoving`: play, record or wind.
    // True: the name follows now (and counts as spoken). False: it waits;
    // call dueAtMs() for when it may follow.
    bool captionChanged(int64_t nowMs, bool transportMoving);
    // The name followed the caption at `nowMs`.
    void spoken(int64_t nowMs);
    bool waiting() const { return waiting_; }
    int64_t dueAtMs() const { return lastSpokenMs_ + kIntervalMs; }

private:
    bool changedBefore_ = false;
    int64_t lastChangeMs_ = 0;
    bool spokenBefore_ = false;
    int64_t lastSpokenMs_ = 0;
    bool waiting_ = false;
};

// WCAG contrast ratio of two sRGB colours given as 0xRRGGBB (1 to 21).
double ContrastRatio(uint32_t rgbA, uint32_t rgbB);

} // namespace vt::spoken
