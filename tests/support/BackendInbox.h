#pragma once
// What the tests of a real MIDI backend (JACK, the ALSA sequencer) share:
// an inbox for what the backend hands over on its own thread, a scoped
// environment variable, and the messages they send.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "midi/MidiBackend.h"
#include "support/TestText.h"

namespace vt::test {

inline bool Contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Collects what a backend hands over on its own threads. Messages may come
// on a realtime thread (JACK's), which must never wait for the test's
// thread (a late JACK cycle loses MIDI), so they go into slots made
// beforehand, with no lock; one receiving thread at a time.
class Inbox {
public:
    static constexpr std::size_t kSlots = 16384;

    Inbox() : slots_(kSlots), times_(kSlots) {}

    midi::ReceiveFn receiver() {
        return [this](const midi::Bytes& m, midi::FrameTime time) {
            std::size_t n = count_.load(std::memory_order_relaxed);
            if (n == kSlots) return;
            slots_[n] = m;
            times_[n] = time;
            count_.store(n + 1, std::memory_order_release);
        };
    }
    midi::BackendErrorFn errors() {
        return [this](int code, const std::string& text) {
            std::lock_guard lock(mutex_);
            errors_.push_back(std::to_string(code) + " " + text);
        };
    }
    bool waitForMessages(std::size_t n, std::chrono::milliseconds timeout) {
        return waitUntil(timeout, [&] { return count_.load(std::memory_order_acquire) >= n; });
    }
    bool waitForError(std::chrono::milliseconds timeout) {
        return waitUntil(timeout, [&] { return !errorReports().empty(); });
    }
    std::vector<midi::Bytes> messages() const {
        std::size_t n = count_.load(std::memory_order_acquire);
        return {slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(n)};
    }
    std::vector<midi::FrameTime> frameTimes() const {
        std::size_t n = count_.load(std::memory_order_acquire);
        return {times_.begin(), times_.begin() + static_cast<std::ptrdiff_t>(n)};
    }
    std::vector<std::string> errorReports() {
        std::lock_guard lock(mutex_);
        return errors_;
    }

private:
    template <class Done>
    static bool waitUntil(std::chrono::milliseconds timeout, Done done) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    std::vector<midi::Bytes> slots_;
    std::vector<midi::FrameTime> times_;
    std::atomic<std::size_t> count_{0};
    std::mutex mutex_;
    std::vector<std::string> errors_;
};

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// A System Exclusive message of `size` bytes in all.
inline midi::Bytes LongSysEx(std::size_t size) {
    midi::Bytes m(size, '\0');
    m.front() = static_cast<char>(0xF0);
    for (std::size_t i = 1; i + 1 < size; ++i) m[i] = static_cast<char>(i & 0x7F);
    m.back() = static_cast<char>(0xF7);
    return m;
}

// MMC LOCATE to 01:02:03.04 for device 0.
inline const midi::Bytes kLocate = Bytes({0xF0, 0x7F, 0x00, 0x06, 0x44, 0x06, 0x01, 0x01, 0x02, 0x03, 0x04, 0x00, 0xF7});

} // namespace vt::test
