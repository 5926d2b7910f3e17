/*
 * Forms the words a screen reader gets about the transport, and paces the time display's
 * accessible name. TransportReadout and WhyCommandIgnored read SharedState flags in a fixed order
 * of priority. TimeNamePace keeps the moments of the last caption and of the last spoken name, so
 * captionChanged must see every caption, and spoken must record a waiting name once it is
 * announced. ContrastRatio gives the WCAG ratio of two colours from their relative luminance.
 */
#include "app/Spoken.h"

#include <algorithm>
#include <cmath>

namespace vt::spoken {

std::string TransportReadout(const SharedState& st) {
    std::string word;
    // Recording wins over jog, and jog over TransportState, so recording with TransportState 1
    // reads "Recording".
    if (st.RecordActive == 1) word = "Recording";
    else if (st.JogActive) word = "Jog";
    else if (st.TransportState == 1) word = "Playing";
    else if (st.TransportState == 2 || st.TransportState == 3) word = "Winding";
    else word = "Stopped";  // 0, and 5: jog just switched off
    if (st.TransportLock) word += ", Locked";
    return word;
}

std::string CommandName(int16_t Index) {
    static const char* const kNames[] = {"Play", "Stop", "FF", "REW", "REC", "Jog",
                                         "Jog reverse", "Jog forward", "Shuttle reverse", "Shuttle forward"};
    // An index outside 0..9, such as 12, reads "Command 12".
    return Index >= 0 && Index < 10 ? kNames[Index] : "Command " + std::to_string(Index);
}

std::string Locked(const std::string& what) { return "Locked: " + what + " ignored"; }

std::string WhyCommandIgnored(const SharedState& st, int16_t Index) {
    // The lock is checked first, so a jog step under the lock reports the lock, not "Jog is off".
    if (st.TransportLock) return Locked(CommandName(Index));
    // The jog and shuttle steps act only in jog mode.
    if (Index >= 6 && Index <= 9 && !st.JogActive) return "Jog is off";
    return {};
}

bool TimeNamePace::captionChanged(int64_t nowMs, bool transportMoving) {
    // Captions that follow each other closely are time code rolling, also
    // when the recorder was started from its own panel.
    const bool rolling = transportMoving || (changedBefore_ && nowMs - lastChangeMs_ < kBurstMs);
    changedBefore_ = true;
    lastChangeMs_ = nowMs;
    // Rolling, last spoken at 400 ms, now 900 ms: only 500 ms have passed, so the name waits until
    // dueAtMs, 1400 ms.
    if (!rolling || !spokenBefore_ || nowMs - lastSpokenMs_ >= kIntervalMs) {
        spoken(nowMs);
        return true;
    }
    // Stays set until spoken() is called.
    waiting_ = true;
    return false;
}

void TimeNamePace::spoken(int64_t nowMs) {
    spokenBefore_ = true;
    lastSpokenMs_ = nowMs;
    waiting_ = false;
}

namespace {
double Channel(uint32_t c8) {
    const double c = c8 / 255.0;
    // sRGB linearization: the straight segment runs up to 0.03928, and the power curve applies
    // above it.
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double Luminance(uint32_t rgb) {
    return 0.2126 * Channel((rgb >> 16) & 0xFF) + 0.7152 * Channel((rgb >> 8) & 0xFF) + 0.0722 * Channel(rgb & 0xFF);
}
} // namespace

double ContrastRatio(uint32_t rgbA, uint32_t rgbB) {
    const double a = Luminance(rgbA), b = Luminance(rgbB);
    // The 0.05 keeps the ratio finite for black: black against white gives 21, and equal colours
    // give 1.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

} // namespace vt::spoken
