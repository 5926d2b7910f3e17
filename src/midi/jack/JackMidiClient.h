#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "midi/jack/JackCycleLog.h"

namespace vt::midi {

// libjack prints every failed attempt to reach a server ("Cannot connect to
// server socket ...") and more to stderr unless told otherwise. Trying JACK
// while no server runs is normal for a program that also offers other MIDI
// systems, so its messages go nowhere from the first client on.
void SilenceJack();

// Takes the events that arrive at one of a JackMidiClient's input ports. Called on
// JACK's realtime thread, once per event, whole (a System Exclusive message
// arrives as one event): it must not wait for a lock, allocate or throw.
// `frameTime` is JACK's frame counter at the event (it wraps at 2^32).
class JackMidiReceiver {
public:
    virtual void receive(const unsigned char* data, std::size_t size, uint32_t frameTime) noexcept = 0;

protected:
    ~JackMidiReceiver() = default;
};

// One JACK client with one MIDI input and one MIDI output port, and
// optionally a second input for controllers, all registered when it opens
// and kept for as long as it lives, as Linux audio programs do: a patchbay
// or a session manager sees them from start to exit and may connect them at
// any time.
//
// Sending hands a message to a lock-free ring; the process callback writes
// each one out whole, in order, in the next cycle (one that does not fit
// into a cycle's buffer waits for the next), or, sent for a frame (sendAt),
// at that frame's offset in its cycle. Receiving hands each event on
// an input port to that port's receiver set at that moment; the controllers'
// port is not read at all while it has none.
//
// When the server stops, the client tells the shutdown function once, drops
// what is sent afterwards, and touches nothing of libjack again: a client
// whose server has gone is never closed (libjack's side of it is gone, and
// closing it has crashed processes here); its few bytes stay behind.
//
// Connections, listing and sending are for ordinary threads (never the
// process callback); sending may come from several threads.
class JackMidiClient {
public:
    struct Options {
        std::string clientName;           // JACK renames it ("name-01") when taken
        std::string inPort = "MIDI in";
        std::string outPort = "MIDI out";
        std::string controlPort = "Control in";  // empty: no such port
        std::size_t sendBufferBytes = 64 * 1024;
        // Told once, on one of libjack's threads, when the server stops.
        std::function<void(const std::string& reason)> onShutdown;
        // Told on one of libjack's threads when a port of another client
        // goes (its client closed, say), with the port's full name.
        std::function<void(const std::string& port)> onPortGone;
    };

    enum class Connection { Made, AlreadyThere, Failed };
    enum class Input { Midi, Control };  // which of our inputs
    enum class SendResult { Queued, ServerGone, TooLong, BufferFull };

    // Opens the client on the server that JACK_DEFAULT_SERVER names (or the
    // default one), never starting a server. nullptr, with the reason in
    // `failure`, when no server answers or the ports cannot be made.
    static std::unique_ptr<JackMidiClient> open(Options options, std::string* failure = nullptr);

    // Lets JACK write out what was sent (for at most half a second), then
    // closes the client.
    ~JackMidiClient();
    JackMidiClient(const JackMidiClient&) = delete;
    JackMidiClient& operator=(const JackMidiClient&) = delete;

    const std::string& clientName() const { return clientName_; }  // as JACK named it
    const std::string& inPortName() const { return inPortName_; }   // full names, "client:port"
    const std::string& outPortName() const { return outPortName_; }
    const std::string& controlPortName() const { return controlPortName_; }  // empty without one
    bool alive() const;

    // MIDI ports of other clients: those we can read from (their outputs)
    // or write to (their inputs), in the server's order.
    std::vector<std::string> sources() const;
    std::vector<std::string> destinations() const;
    // True when `port` is such a port now.
    bool isSource(const std::string& port) const;
    bool isDestination(const std::string& port) const;

    // source -> our input
    Connection connectFrom(const std::string& source, Input to = Input::Midi);
    Connection connectTo(const std::string& destination);       // our output -> destination
    // Both return once JACK runs without the connection (see waitForLink).
    void disconnectFrom(const std::string& source, Input from = Input::Midi);
    void disconnectTo(const std::string& destination);

    // Queues one message for the next cycle (or, queued behind one sent for
    // a later frame, right after that one). Never waits.
    SendResult send(const unsigned char* data, std::size_t size);
    // Queues one message to leave at JACK frame `frame`: written at its
    // offset in the cycle that holds that frame. Until that cycle it waits,
    // and so does everything sent after it (the output keeps the order of
    // sending). When the frame has passed by the time it is written, it
    // leaves at once, after what that cycle already holds, and counts as
    // late (lateCount). Never waits.
    SendResult sendAt(const unsigned char* data, std::size_t size, uint32_t frame);

    // Returns once JACK runs a graph in which one of our ports is connected
    // with `port` (linked) or is not (!linked), and a cycle of ours has
    // begun in it. JACK changes its graph at a cycle boundary, and only once
    // every client has finished the cycle before: with a late client that
    // can be several of our cycles after the request. A message sent after
    // this leaves by the new connections only.
    void waitForLink(const std::string& port, bool linked, std::chrono::milliseconds limit = std::chrono::seconds(1));
    // Returns once everything sent before the call has left through the
    // output port and been read: a later cycle of ours has begun (at once
    // when nothing sent waits).
    void waitUntilSent(std::chrono::milliseconds limit = std::chrono::seconds(1));

    // The receiver for the input port's events from now on (nullptr: they
    // are dropped). Returns once the process callback no longer uses the
    // receiver it replaces.
    void setReceiver(JackMidiReceiver* receiver);
    // Like setReceiver(nullptr), but only while `receiver` is the one set.
    void removeReceiver(JackMidiReceiver* receiver);
    // The same for the controllers' port's events.
    void setControlReceiver(JackMidiReceiver* receiver);
    void removeControlReceiver(JackMidiReceiver* receiver);

    // Process cycles run so far.
    uint64_t cycles() const;
    // The thread that runs the process callback (for tests that watch it).
    std::thread::native_handle_type processThread() const;
    // Messages that could not be written out (longer than a cycle's buffer).
    uint64_t droppedCount() const;
    // Messages sent with sendAt that left after their frame.
    uint64_t lateCount() const;

    // What became of the messages handed to send(), so that a test or a
    // benchmark can tell a message we lost from one JACK lost. They are
    // numbered from 0 in the order send() queued them. Kept by the process
    // callback with relaxed stores: no lock, no allocation.
    struct SendCounts {
        uint64_t queued = 0;   // taken by send()
        uint64_t written = 0;  // written into the output port's buffer
        uint64_t dropped = 0;  // never written: longer than a cycle's buffer
    };
    SendCounts sendCounts() const;
    struct Written {
        uint32_t cycleStart = 0;   // JACK's frame time at the start of the cycle it went out in
        uint32_t connections = 0;  // of the output port in that cycle
        uint32_t checksum = 0;     // of its bytes (Checksum)
        uint32_t offset = 0;       // its frame in that cycle
    };
    static constexpr std::size_t kWriteLog = 4096;
    // The message numbered `number`, once written, while the log still
    // keeps it (the latest kWriteLog).
    std::optional<Written> written(uint64_t number) const;
    static uint32_t Checksum(const unsigned char* data, std::size_t size);
    // The cycles this client ran, and those it missed.
    const JackCycleLog& cycleLog() const;
    // Frames in a cycle.
    uint32_t cycleFrames() const;

private:
    struct Core;  // what the process and shutdown callbacks use
    explicit JackMidiClient(Core* core);
    Connection connect(const std::string& from, const std::string& to);
    std::vector<std::string> ports(unsigned long flags) const;
    bool isPort(const std::string& port, unsigned long flags) const;
    struct Slot;
    template <class Stamp>
    SendResult queue(const unsigned char* data, std::size_t size, const Stamp& stamp);
    static void setIn(Slot& slot, JackMidiReceiver* receiver);
    static void removeFrom(Slot& slot, JackMidiReceiver* receiver);
    template <class IsLinked>
    void waitUntilLinked(IsLinked isLinked, bool linked, std::chrono::milliseconds limit);
    template <class Done>
    void waitFor(std::chrono::milliseconds limit, Done done) const;

    Core* core_;
    std::string clientName_;
    std::string inPortName_;
    std::string outPortName_;
    std::string controlPortName_;
};

} // namespace vt::midi
