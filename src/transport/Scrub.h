#pragma once
#include <cstdint>

#include "app/SharedState.h"

namespace vt::transport {

// Scrubbing on the Jog lamp. Positions are pixels measured from the lamp's
// left edge; they may be negative or beyond its width while the button is
// held.

// Pixels of horizontal travel per step for the resolutions "1.00", "0.50",
// "0.20", "0.10", "0.05" (indexes 0..4).
int16_t ScrubDivisorFor(int16_t index);

// Applies a resolution: limits Index to 0..4 in place, stores it and sets
// the divisor pair.
void SetScrubResolution(SharedState& st, int16_t& Index);

// A pointer position rounded to a whole pixel, half to even, within 16 bits.
int16_t RoundX(double X);

// The left button went down at X: the start of the travel.
void ScrubPress(SharedState& st, double X);

// A left-button drag event at X. The travel since the previous event (not
// accumulated) gives at most one step: +1 jog forward, -1 jog reverse,
// 0 nothing. A purely vertical move steps forward right of the lamp's left
// edge and backward at or left of it.
int ScrubStep(SharedState& st, double X);

} // namespace vt::transport
