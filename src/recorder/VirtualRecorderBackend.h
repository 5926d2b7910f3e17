#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "midi/MidiBackend.h"
#include "recorder/RecorderRunner.h"

namespace vt::recorder {

// True for a port that only echoes what it is sent (the ALSA sequencer's
// "Midi Through", also as JACK's bridge shows it).
bool IsLoopbackPort(const std::string& name);

// The system's MIDI ports and one more input and output device, "Virtual
// recorder": a simulated recorder in this process (see Recorder). The lists
// hold the system's ports in their order, then the virtual recorder, then
// the loopback ports. The default output is the first system output that is
// not a loopback, or the virtual recorder when there is none.
//
// What the recorder sends goes to every open "Virtual recorder" input, from
// the recorder's own thread (real clock) or from the thread that sent to it
// or let time pass (manual clock).
class VirtualRecorderBackend : public midi::MidiBackend {
public:
    static constexpr const char* kDeviceName = "Virtual recorder";

    explicit VirtualRecorderBackend(std::shared_ptr<midi::MidiBackend> system,
                                    RecorderRunner::Clock clock = RecorderRunner::Clock::RealTime);
    ~VirtualRecorderBackend() override;

    std::vector<std::string> inputNames() override;
    std::vector<std::string> outputNames() override;
    std::string defaultOutputName() override;
    std::unique_ptr<midi::BackendInput> openInput(const std::string& name, midi::ReceiveFn onReceive,
                                                  midi::BackendErrorFn onError) override;
    std::unique_ptr<midi::BackendOutput> openOutput(const std::string& name, midi::BackendErrorFn onError) override;
    bool cycleCounts(midi::CycleCounts& counts) override { return system_->cycleCounts(counts); }

    RecorderRunner& recorder() { return *runner_; }
    midi::MidiBackend& system() { return *system_; }

private:
    struct Input;
    struct Output;
    void Deliver(const Bytes& message);
    std::string DefaultOutput(const std::vector<std::string>& systemOutputs) const;

    std::shared_ptr<midi::MidiBackend> system_;
    std::mutex inputsMutex_;
    std::vector<Input*> inputs_;
    std::unique_ptr<RecorderRunner> runner_;  // last member: its thread stops first
};

} // namespace vt::recorder
