#pragma once
#include <memory>
#include <string>
#include <vector>

#include "midi/MidiBackend.h"

namespace vt::midi {

// The MIDI ports of several systems as one list: each system's ports in
// its order, the systems one after the other. A port is opened on the
// system that lists it.
class SystemBackend : public MidiBackend {
public:
    // defaultOutputName() when no system has an output port.
    static constexpr const char* kNoDefaultOutput = "Default output";

    explicit SystemBackend(std::vector<std::shared_ptr<MidiBackend>> systems);

    // The systems this platform offers, under our client name: on Linux the
    // ALSA sequencer, then JACK; elsewhere the platform's own.
    static std::shared_ptr<SystemBackend> platform(const std::string& clientName = "Velotrak");

    std::vector<std::string> inputNames() override;
    std::vector<std::string> outputNames() override;
    // The first output port listed, or kNoDefaultOutput.
    std::string defaultOutputName() override;
    std::unique_ptr<BackendInput> openInput(const std::string& name, ReceiveFn onReceive,
                                            BackendErrorFn onError) override;
    // An empty name means the default output.
    std::unique_ptr<BackendOutput> openOutput(const std::string& name, BackendErrorFn onError) override;
    // On the system that lists the named port; with no port named, on every
    // system that has a controllers' port of its own, as one input (see
    // SystemBackend.cpp); where none opens, an input that receives nothing.
    std::unique_ptr<BackendInput> openControlInput(const std::string& name, ReceiveFn onReceive,
                                                   BackendErrorFn onError) override;
    // Those of the first system that runs in cycles.
    bool cycleCounts(CycleCounts& counts) override;

    const std::vector<std::shared_ptr<MidiBackend>>& systems() const { return systems_; }

private:
    std::vector<std::shared_ptr<MidiBackend>> systems_;
};

} // namespace vt::midi
