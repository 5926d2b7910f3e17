#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace vt::midi {

using Bytes = std::string;  // one char per byte, 0..255

// Reports from a backend outside a call (a device gone, a driver warning).
// Called on any thread.
using BackendErrorFn = std::function<void(int code, const std::string& text)>;
// Reports from a backend, outside a call, of messages lost inside the MIDI
// system while the port stays: a message of `size` bytes that an output
// took and that then did not leave, or (size 0) input that the system
// dropped before it was read. Called on any thread.
using BackendLossFn = std::function<void(std::size_t size, int code, const std::string& text)>;
// When a message arrived, as JACK's frame counter (it wraps at 2^32), or
// kNoFrameTime where the MIDI system tells none.
using FrameTime = int64_t;
inline constexpr FrameTime kNoFrameTime = -1;

// The longest message an input takes (4 KiB, a hundred times any time code
// or MMC message). MidiInput drops a longer one and counts it as lost. A
// backend that receives on a realtime thread may hand such a message on cut
// to kLongestInputMessage + 1 bytes, which is dropped all the same, so it
// never needs more room than that.
inline constexpr std::size_t kLongestInputMessage = 4096;

// Takes one received message, whole, with its frame time. Called on the
// backend's own thread (for JACK its realtime thread: the receiver must not
// wait for the window). A receiver may take the message alone or the
// message and its frame time.
class ReceiveFn {
public:
    ReceiveFn() = default;
    ReceiveFn(std::nullptr_t) {}
    template <class F>
        requires std::is_invocable_v<F&, const Bytes&, FrameTime>
    ReceiveFn(F f) : fn_(std::move(f)) {}
    template <class F>
        requires(std::is_invocable_v<F&, const Bytes&> && !std::is_invocable_v<F&, const Bytes&, FrameTime>)
    ReceiveFn(F f) : fn_([f = std::move(f)](const Bytes& message, FrameTime) mutable { f(message); }) {}

    void operator()(const Bytes& message, FrameTime time = kNoFrameTime) const {
        if (fn_) fn_(message, time);
    }
    explicit operator bool() const { return static_cast<bool>(fn_); }

private:
    std::function<void(const Bytes&, FrameTime)> fn_;
};

// A connected output port. Sending is cheap; the connection stays open for
// as long as this object lives.
class BackendOutput {
public:
    virtual ~BackendOutput() = default;
    // Throws vt::RunTimeError when the message cannot be handed over.
    virtual void send(const Bytes& message) = 0;
    // The same, for a message meant to leave at `frame` on the system's own
    // clock (JACK's frame counter, as FrameTime tells it), as far as the
    // system can place it: by default at once. kNoFrameTime: at once.
    virtual void sendAt(const Bytes& message, FrameTime frame) {
        (void)frame;
        send(message);
    }
    // Where messages that were handed over and then did not leave are
    // reported from now on; a system that tells of none ignores it.
    virtual void reportLosses(BackendLossFn) {}
};

// A connected input port; received messages go to the ReceiveFn given at
// opening until this object is destroyed.
class BackendInput {
public:
    virtual ~BackendInput() = default;
    // True when messages arrive on a thread that must neither wait for a
    // lock nor allocate (JACK's process thread): the receiver then wakes
    // the window by other means than posting a call to it.
    virtual bool receivesInRealtime() const { return false; }
    // Where input that the system dropped before it was read is reported
    // from now on; a system that tells of none ignores it.
    virtual void reportLosses(BackendLossFn) {}
};

// The process cycles of a MIDI system that runs in cycles (JACK): run,
// missed (the client was late), and run twice in one cycle (the first run
// too late); the frames in a cycle (0 before the first); and the messages
// sent for a frame (sendAt) that left after it. For the trace and for
// placing timed commands.
struct CycleCounts {
    uint64_t run = 0;
    uint64_t missed = 0;
    uint64_t runTwice = 0;
    uint32_t frames = 0;
    uint64_t timedLate = 0;
};

// What the MIDI component needs of a MIDI system. Open calls throw
// vt::RunTimeError (source "MIDIInput"/"MIDIOutput") when they fail.
class MidiBackend {
public:
    virtual ~MidiBackend() = default;
    virtual std::vector<std::string> inputNames() = 0;
    virtual std::vector<std::string> outputNames() = 0;
    // Name of the default output (output index -1).
    virtual std::string defaultOutputName() = 0;
    virtual std::unique_ptr<BackendInput> openInput(const std::string& name, ReceiveFn onReceive,
                                                    BackendErrorFn onError) = 0;
    // An empty name means the default output.
    virtual std::unique_ptr<BackendOutput> openOutput(const std::string& name, BackendErrorFn onError) = 0;
    // The controllers' input, apart from the time code's: pedals, pads and
    // transport buttons. A system with ports of its own ("Control in" beside
    // "MIDI in") connects the named port to that one, and with an empty name
    // connects nothing and takes what a patchbay connects. Elsewhere the
    // named port is opened as any input is, and an empty name opens nothing.
    virtual std::unique_ptr<BackendInput> openControlInput(const std::string& name, ReceiveFn onReceive,
                                                           BackendErrorFn onError) {
        if (name.empty()) return std::make_unique<BackendInput>();
        return openInput(name, std::move(onReceive), std::move(onError));
    }
    // The cycles its client has run so far; false for a system without
    // cycles, or while it reaches none.
    virtual bool cycleCounts(CycleCounts&) { return false; }
};

} // namespace vt::midi
