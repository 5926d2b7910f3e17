#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vt::midi {

using Bytes = std::string;  // one char per byte, 0..255

// Reports from a backend outside a call (a device gone, a driver warning).
// Called on any thread.
using BackendErrorFn = std::function<void(int code, const std::string& text)>;
// One received message, whole. Called on the backend's own thread.
using ReceiveFn = std::function<void(const Bytes& message)>;

// A connected output port. Sending is cheap; the connection stays open for
// as long as this object lives.
class BackendOutput {
public:
    virtual ~BackendOutput() = default;
    // Throws vt::RunTimeError when the message cannot be handed over.
    virtual void send(const Bytes& message) = 0;
};

// A connected input port; received messages go to the ReceiveFn given at
// opening until this object is destroyed.
class BackendInput {
public:
    virtual ~BackendInput() = default;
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
};

} // namespace vt::midi
