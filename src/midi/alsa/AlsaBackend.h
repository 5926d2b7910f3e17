#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "midi/alsa/AlsaSeqClient.h"
#include "midi/MidiBackend.h"

namespace vt::midi {

// The ALSA sequencer's MIDI ports through one sequencer client of our own
// (AlsaSeqClient): "Velotrak" with the ports "MIDI in", "MIDI out" and
// "Control in" (the controllers'), made when the backend is made and kept
// for its whole life.
//
// The lists are the ports of every other client that can be subscribed in
// that direction, named as aconnect shows them, "client:port" ("Midi
// Through:Midi Through Port-0"), in the sequencer's order, with the
// loopback ("Midi Through") last. Should two ports show the same name, the
// later ones get their address after it ("UM-ONE:UM-ONE MIDI 1 (24:0)").
//
// Opening a port subscribes ours to it: an input subscribes "MIDI in" to
// that port, an output subscribes that port to "MIDI out". Destroying the
// port drops the subscription it made, and only that one: one that was
// already there (made with aconnect or in a patchbay) is left alone, and
// everything that reaches "MIDI in" goes to the input open at the time.
// The controllers' input (openControlInput) does the same with "Control
// in", or, with no port named, subscribes nothing and takes what aconnect
// or a patchbay subscribes to it; what reaches either port goes to its own
// input only.
//
// Sending never waits: the client's thread writes the message out whole.
// Before an output drops its subscription, what was sent through it leaves.
//
// When the far port of an open port goes (a USB interface unplugged, a
// program closed), that port's error function hears of it once; what it
// sends meanwhile is lost, and opening a port again (the user's next
// choice) looks its name up afresh. A subscription that went with its far
// port is no longer ours: made again from outside, it stays. Where there
// is no sequencer, the lists are empty and opening fails; nothing is
// printed.
//
// Losses inside the sequencer reach the port's loss function
// (reportLosses): each message of an output that the sequencer refused (a
// subscriber's full queue, a USB interface's full buffer), and each time
// the sequencer dropped input for us before we read it (told to the input
// open then). Closing a port returns only once no call into its error or
// loss function is in flight.
class AlsaBackend : public MidiBackend {
public:
    static constexpr const char* kDefaultClientName = "Velotrak";
    static constexpr const char* kInPort = "MIDI in";
    static constexpr const char* kOutPort = "MIDI out";
    static constexpr const char* kControlPort = "Control in";
    // defaultOutputName() when the sequencer has no output port.
    static constexpr const char* kNoDefaultOutput = "Default output";

    explicit AlsaBackend(std::string clientName = kDefaultClientName);
    ~AlsaBackend() override;
    AlsaBackend(const AlsaBackend&) = delete;
    AlsaBackend& operator=(const AlsaBackend&) = delete;

    std::vector<std::string> inputNames() override;
    std::vector<std::string> outputNames() override;
    // The first output port listed, or kNoDefaultOutput.
    std::string defaultOutputName() override;
    std::unique_ptr<BackendInput> openInput(const std::string& name, ReceiveFn onReceive,
                                            BackendErrorFn onError) override;
    // An empty name means the default output.
    std::unique_ptr<BackendOutput> openOutput(const std::string& name, BackendErrorFn onError) override;
    std::unique_ptr<BackendInput> openControlInput(const std::string& name, ReceiveFn onReceive,
                                                   BackendErrorFn onError) override;

    // Our client's number on the sequencer, -1 while there is none.
    int clientId();

    struct Session;  // our client and the subscriptions its open ports use

private:
    std::shared_ptr<Session> session();

    std::string name_;
    std::mutex mutex_;
    std::shared_ptr<Session> session_;
};

// The names the lists show for these ports (see AlsaBackend), in the lists'
// order, each with its port.
struct NamedSeqPort {
    std::string name;
    SeqAddress address;
};
std::vector<NamedSeqPort> NameSeqPorts(const std::vector<SeqPort>& ports);

} // namespace vt::midi
