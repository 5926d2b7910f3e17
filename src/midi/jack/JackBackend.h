#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "midi/MidiBackend.h"

namespace vt::midi {

class JackMidiClient;

// JACK's MIDI ports through one JACK client of our own (JackMidiClient):
// "Velotrak" (JACK renames it when the name is taken) with the ports
// "MIDI in", "MIDI out" and "Control in" (the controllers'), registered
// when the backend is made and kept for its whole life. The client is opened on the server that
// JACK_DEFAULT_SERVER names, or the default one.
//
// The lists are the MIDI ports of every other client, in the server's
// order. Opening a port connects ours to it: an input connects that port
// to "MIDI in", an output connects "MIDI out" to that port and returns once
// the connection has taken effect. Destroying the port drops the
// connection it made, and only that one: a connection that was already
// there (made in a patchbay, say) is left alone, and every connection to
// "MIDI in" delivers to the input open at the time. The controllers' input
// (openControlInput) does the same with "Control in", or, with no port
// named, connects nothing and takes what a patchbay connects to it; what
// reaches either port goes to its own input only.
//
// Sending never waits: the message goes out whole in JACK's next cycle; one
// sent for a frame (sendAt) goes out on that frame, and what is sent after
// it follows it.
// Before a port drops its connection, what was sent has left and been read.
//
// When the far port of an open port goes (the recorder's client closed),
// that port's error function hears of it once; what it sends meanwhile is
// lost, and opening a port again (the user's next choice) connects afresh.
// When the server stops, every open port's error function hears of it
// once, sends are dropped, and nothing waits or crashes. A server started
// again is reached by the next listing or opening.
class JackBackend : public MidiBackend {
public:
    static constexpr const char* kDefaultClientName = "Velotrak";
    static constexpr const char* kInPort = "MIDI in";
    static constexpr const char* kOutPort = "MIDI out";
    static constexpr const char* kControlPort = "Control in";
    // defaultOutputName() when the server has no output port.
    static constexpr const char* kNoDefaultOutput = "Default output";
    static constexpr const char* kServerLost = "MIDI port lost: the JACK server has stopped";

    explicit JackBackend(std::string clientName = kDefaultClientName);
    ~JackBackend() override;
    JackBackend(const JackBackend&) = delete;
    JackBackend& operator=(const JackBackend&) = delete;

    std::vector<std::string> inputNames() override;
    std::vector<std::string> outputNames() override;
    // The first output port of the server, or kNoDefaultOutput.
    std::string defaultOutputName() override;
    std::unique_ptr<BackendInput> openInput(const std::string& name, ReceiveFn onReceive,
                                            BackendErrorFn onError) override;
    // An empty name means the default output.
    std::unique_ptr<BackendOutput> openOutput(const std::string& name, BackendErrorFn onError) override;
    std::unique_ptr<BackendInput> openControlInput(const std::string& name, ReceiveFn onReceive,
                                                   BackendErrorFn onError) override;
    bool cycleCounts(CycleCounts& counts) override;

    // The client's name as JACK gave it; empty while no server is reached.
    std::string clientName();
    // The client on the server reached now (nullptr while none is), for
    // tests and benchmarks that ask what became of the messages sent.
    std::shared_ptr<const JackMidiClient> client();

    struct Session;  // one client on one server run

private:
    std::shared_ptr<Session> session();

    std::string name_;
    std::mutex mutex_;
    std::shared_ptr<Session> session_;
};

} // namespace vt::midi
