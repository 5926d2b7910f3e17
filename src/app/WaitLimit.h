#pragma once
#include <cstdint>

namespace vt {

// Commands from outside the window (the remote control) wait, as every
// event does, while a handler or a box it shows runs, and run once it has
// returned. One that waited for more than a second is dropped then instead
// of run, and counted: presses made while nobody saw the box (three REC
// presses: record, punch out, record) must not all run when it is closed.
class WaitLimit {
public:
    static constexpr int64_t kMaxWaitMs = 1000;

    // Whether a command that arrived at `arrivedMs` may still run at
    // `nowMs` (one clock, in milliseconds); counts it when not.
    bool admit(int64_t arrivedMs, int64_t nowMs) {
        if (nowMs - arrivedMs <= kMaxWaitMs) return true;
        ++dropped_;
        return false;
    }
    uint64_t dropped() const { return dropped_; }
    void reset() { dropped_ = 0; }

private:
    uint64_t dropped_ = 0;
};

} // namespace vt
