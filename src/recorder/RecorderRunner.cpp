/*
 * Drives a Recorder either from a thread of its own on the steady clock or from the caller's
 * thread on a manual clock. With the real clock, Receive queues each message in inbox_ and wakes
 * the thread, which hands queued messages to the recorder, runs Advance, then sleeps until NextDue
 * or the next message. With the manual clock, Receive and Advance call the recorder at once, and
 * manualNow_ holds the time. Every call into the recorder happens under mutex_, which Inspect also
 * takes.
 */
#include "recorder/RecorderRunner.h"

#include <pthread.h>

namespace vt::recorder {

namespace {
Nanos SteadyNow() {
    return std::chrono::duration_cast<Nanos>(std::chrono::steady_clock::now().time_since_epoch());
}
} // namespace

RecorderRunner::RecorderRunner(Clock clock, Recorder::SendFn send, Recorder::EventFn event, int deviceId)
    : clock_(clock), recorder_(std::move(send), std::move(event), deviceId) {
    if (clock_ == Clock::RealTime) {
        // The recorder starts at time zero; moving it to the steady clock's present first means
        // the thread's first calls do not start from zero.
        recorder_.Advance(SteadyNow());
        thread_ = std::thread([this] { Run(); });
    }
}

RecorderRunner::~RecorderRunner() {
    {
        // Set under the lock so the thread cannot test its wait condition, miss the flag and then
        // sleep.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

Nanos RecorderRunner::Now() const {
    if (clock_ == Clock::RealTime) return SteadyNow();
    return Nanos(manualNow_.load());
}

void RecorderRunner::Receive(const Bytes& message) {
    if (clock_ == Clock::Manual) {
        std::lock_guard lock(mutex_);
        recorder_.Receive(message, Nanos(manualNow_.load()));
        return;
    }
    {
        std::lock_guard lock(mutex_);
        inbox_.push_back(message);
    }
    wake_.notify_one();
}

void RecorderRunner::Advance(Nanos d) {
    if (clock_ != Clock::Manual) return;
    std::lock_guard lock(mutex_);
    const Nanos until = Nanos(manualNow_.load()) + d;
    // Each due moment up to `until` runs at its own time; if NextDue reports moments 8.33 ms apart
    // from 0, a 20 ms step runs at 8.33 and 16.67 ms, then at 20 ms below.
    for (Nanos due = recorder_.NextDue(); due <= until; due = recorder_.NextDue()) {
        // The max keeps time from going back when a due moment is already past.
        manualNow_ = std::max(manualNow_.load(), due.count());
        recorder_.Advance(Nanos(manualNow_.load()));
    }
    manualNow_ = until.count();
    recorder_.Advance(until);
}

void RecorderRunner::Run() {
    pthread_setname_np(pthread_self(), "vt-recorder");
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // Nothing may unwind out of this thread: a send function that
        // fails costs only its message.
        while (!inbox_.empty()) {
            Bytes message = std::move(inbox_.front());
            inbox_.pop_front();
            try {
                // The message is stamped when the thread takes it, not when it arrived.
                recorder_.Receive(message, SteadyNow());
            } catch (...) {
            }
        }
        try {
            recorder_.Advance(SteadyNow());
        } catch (...) {
        }
        const Nanos due = recorder_.NextDue();
        auto ready = [this] { return stopping_ || !inbox_.empty(); };
        if (due == Nanos::max()) {
            wake_.wait(lock, ready);
        } else {
            // SteadyNow counts from the steady clock's epoch, so the due moment converts straight
            // back to one of its time points.
            const auto deadline = std::chrono::steady_clock::time_point(
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(due));
            wake_.wait_until(lock, deadline, ready);
        }
    }
}

} // namespace vt::recorder
