#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "midi/MidiBackend.h"

namespace vt::midi {

// The platform's own MIDI ports through RtMidi where Velotrak has no client
// of its own for them: CoreMIDI on macOS, WinMM on Windows (Linux uses
// AlsaBackend; this file is not built there). Where the system cannot be
// opened, the lists are empty and opening fails with vt::RunTimeError;
// nothing is printed.
//
// Our own ports (client `clientName`, ports "<clientName> In" and
// "<clientName> Out") never appear in the lists. Each open port keeps its
// own system connection until it is destroyed; a message costs one
// hand-over to RtMidi. Destroy ports on the thread that uses the backend.
class RtMidiBackend : public MidiBackend {
public:
    static constexpr const char* kDefaultClientName = "Velotrak";
    // defaultOutputName() when the system has no output port.
    static constexpr const char* kNoDefaultOutput = "Default output";

    explicit RtMidiBackend(std::string clientName = kDefaultClientName);
    ~RtMidiBackend() override;
    RtMidiBackend(const RtMidiBackend&) = delete;
    RtMidiBackend& operator=(const RtMidiBackend&) = delete;

    std::vector<std::string> inputNames() override;
    std::vector<std::string> outputNames() override;
    // The first output port of the system, or kNoDefaultOutput.
    std::string defaultOutputName() override;
    std::unique_ptr<BackendInput> openInput(const std::string& name, ReceiveFn onReceive,
                                            BackendErrorFn onError) override;
    std::unique_ptr<BackendOutput> openOutput(const std::string& name, BackendErrorFn onError) override;

    std::string inputPortName() const { return clientName_ + " In"; }
    std::string outputPortName() const { return clientName_ + " Out"; }

    // True when the port name belongs to our client.
    bool isOwnPort(const std::string& portName) const;

private:
    std::vector<std::string> names(bool inputs);

    std::string clientName_;
    std::mutex mutex_;
};

} // namespace vt::midi
