#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "midi/MidiBackend.h"

namespace vt::midi {

namespace detail {
class JackSession;
}

// The MIDI systems RtMidiBackend can reach on Linux.
enum class MidiSystem { AlsaSequencer, Jack };

// The system's MIDI ports through RtMidi: the ALSA sequencer first, then
// JACK (its server found through JACK_DEFAULT_SERVER, as libjack does).
// A system that cannot be opened (no sequencer in the kernel, no JACK
// server) is left out quietly; with none, the lists are empty and opening
// fails with vt::RunTimeError.
//
// Port names are RtMidi's: "client:port" for JACK, "client:port c:p" for
// ALSA. Our own ports (client `clientName`, or JACK's renamed "clientName-NN",
// ports "<clientName> In" and "<clientName> Out") never appear in the lists.
//
// Each open port keeps its own system connection until it is destroyed; a
// message costs one hand-over to RtMidi. Destroy ports on the thread that
// uses the backend. When the JACK server stops, open JACK ports stay
// harmless: sends are dropped, an error report ("MIDI port lost: ...") goes
// once to each port's error function, and destroying the port later neither
// crashes nor waits. A server started again under the same name is used by
// the next listing or opening.
//
// libjack serves one JACK server per process: JACK_DEFAULT_SERVER must not
// name another server while JACK ports of this process are open.
class RtMidiBackend : public MidiBackend {
public:
    static constexpr const char* kDefaultClientName = "Velotrak";
    // defaultOutputName() when the system has no output port.
    static constexpr const char* kNoDefaultOutput = "Default output";

    explicit RtMidiBackend(std::string clientName = kDefaultClientName,
                           std::vector<MidiSystem> systems = {MidiSystem::AlsaSequencer, MidiSystem::Jack});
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

    const std::string& clientName() const { return clientName_; }
    std::string inputPortName() const { return clientName_ + " In"; }
    std::string outputPortName() const { return clientName_ + " Out"; }

    // True when the port name belongs to a client of ours.
    bool isOwnPort(const std::string& portName) const;

private:
    std::vector<std::string> names(bool inputs);
    std::shared_ptr<detail::JackSession> jackSession();

    std::string clientName_;
    std::vector<MidiSystem> systems_;
    std::mutex mutex_;
    std::shared_ptr<detail::JackSession> jack_;  // the server we last reached
};

} // namespace vt::midi
