#pragma once
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "recorder/Recorder.h"

namespace vt::recorder {

// Runs a Recorder on a clock. With the real clock it has a thread of its
// own that wakes for each message received and for each moment at which
// time code is due, so everything the recorder sends leaves from that one
// thread, on time. With the manual clock there is no thread: messages are
// obeyed at once on the caller's thread, and time moves only when the
// caller says so (tests run the machine faster than real time this way).
class RecorderRunner {
public:
    enum class Clock { RealTime, Manual };

    RecorderRunner(Clock clock, Recorder::SendFn send, Recorder::EventFn event = {}, int deviceId = 0);
    ~RecorderRunner();  // the thread has stopped when this returns
    RecorderRunner(const RecorderRunner&) = delete;
    RecorderRunner& operator=(const RecorderRunner&) = delete;

    // A message for the recorder, from any thread.
    void Receive(const Bytes& message);
    // Manual clock only: lets `d` of time pass, running every moment at
    // which something is due in order, each at its own time.
    void Advance(Nanos d);
    // The recorder's time now.
    Nanos Now() const;

    // A look at the recorder while it stands still.
    template <class F>
    auto Inspect(F&& f) const {
        std::lock_guard lock(mutex_);
        return f(static_cast<const Recorder&>(recorder_));
    }

private:
    void Run();

    const Clock clock_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Bytes> inbox_;
    bool stopping_ = false;
    std::atomic<int64_t> manualNow_{0};  // nanoseconds; read from send functions too
    Recorder recorder_;
    std::thread thread_;
};

} // namespace vt::recorder
