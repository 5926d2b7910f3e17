#pragma once
#include <cstdint>

namespace vt {

// Limits v in place to low..high and returns the (possibly changed) value.
// Values read from files and devices are limited with it rather than refused,
// and callers rely on the in-place change.
inline int16_t Clamp(int16_t& v, int16_t low, int16_t high) {
    if (v < low) {
        v = low;
    } else if (v > high) {
        v = high;
    }
    return v;
}

} // namespace vt
