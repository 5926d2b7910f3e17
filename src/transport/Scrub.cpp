/*
 * Turns pointer positions on the Jog lamp into single jog steps. A resolution index picks a pixel
 * divisor and its negative. A press records the starting X, and each drag compares its X with the
 * previous one and then replaces it.
 */
#include "transport/Scrub.h"

#include <algorithm>
#include <cmath>

#include "locate/Clamp.h"

namespace vt::transport {

int16_t ScrubDivisorFor(int16_t index) {
    static constexpr int16_t kDivisors[] = {1, 2, 5, 10, 20};
    return kDivisors[std::clamp<int16_t>(index, 0, 4)];
}

void SetScrubResolution(SharedState& st, int16_t& Index) {
    st.ScrubSensitivityNdx = Clamp(Index, 0, 4);
    st.ScrubDivisor = ScrubDivisorFor(st.ScrubSensitivityNdx);
    st.ScrubDivisorNeg = static_cast<int16_t>(-st.ScrubDivisor);
}

int16_t RoundX(double X) {
    if (!std::isfinite(X)) return 0;
    const double r = std::nearbyint(std::clamp(X, -32768.0, 32767.0));
    return static_cast<int16_t>(r);
}

void ScrubPress(SharedState& st, double X) { st.ScrubLastX = RoundX(X); }

int ScrubStep(SharedState& st, double X) {
    const int16_t x = RoundX(X);
    const int d = x - st.ScrubLastX;
    st.ScrubLastX = x;
    // Integer division truncates toward zero. With divisor 5, a 4-pixel move gives 0 and no step,
    // and a 7-pixel move gives 1.
    int q = d != 0 ? d / st.ScrubDivisor : (X > 0 ? 1 : -1);
    q = std::clamp<int>(q, st.ScrubDivisorNeg, st.ScrubDivisor);
    return q > 0 ? 1 : q < 0 ? -1 : 0;
}

} // namespace vt::transport
