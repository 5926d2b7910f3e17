#pragma once
#include <jack/jack.h>
#include <jack/ringbuffer.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "midi/jack/JackCycleLog.h"

// Helpers for tests (and benchmarks) that need real JACK MIDI: a private
// JACK server per fixture, and a second JACK client that plays the far
// device. Plain C++ and libjack; no test framework needed.

namespace vt::test {

// jackd and jack_wait can be found on PATH.
bool JackdInstalled();
// The environment says CI=true: tests that need jackd fail there instead of
// skipping.
bool RunningInCi();

// A JACK server of our own, with the dummy driver:
//   jackd -n NAME -R -d dummy -r 48000 -p 256
// (again with --no-realtime when a realtime server does not come up), ready
// once `jack_wait -s NAME -w -t 10` says so. While it runs, the process
// environment has JACK_DEFAULT_SERVER=NAME, so every JACK client of this
// process, RtMidi's included, reaches it. Stopped by its PID.
class JackServer {
public:
    JackServer();                       // a name nobody else uses
    explicit JackServer(std::string name);
    // Realtime false: --no-realtime at once, as on a machine where JACK gets
    // no realtime scheduling (a late client then holds back graph changes
    // while other clients' cycles go on).
    JackServer(std::string name, bool realtime);
    ~JackServer();                      // stops it; restores JACK_DEFAULT_SERVER
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    bool running() const { return pid_ > 0; }
    const std::string& name() const { return name_; }
    pid_t pid() const { return pid_; }
    // Why the server did not come up (with the tail of its output).
    const std::string& failure() const { return failure_; }
    // The server's notices of clients that had not finished a cycle when
    // the next one began ("client = NAME was not finished, state = ...")
    // or finished after it, from its output so far.
    std::vector<std::string> lateClientNotices() const;

    // SIGTERM, then SIGKILL if it has not gone within 5 s; waits for it.
    void stop();

    static std::string uniqueName();

private:
    bool start(bool realtime);

    std::string name_;
    std::string logPath_;
    pid_t pid_ = -1;
    std::string failure_;
    bool hadPreviousServer_ = false;
    std::string previousServer_;
};

// A JACK client of its own (default name "VtPeer") with a MIDI input port
// "in" and a MIDI output port "out", standing for the recorder at the far
// end. It records every message arriving at "in", and sends queued
// messages from "out" in order, at most `perCycle` per JACK cycle;
// messages that do not fit into a cycle's buffer wait for the next one, so
// none is dropped on its side.
class JackPeer {
public:
    // Throws std::runtime_error when no server can be reached or the name
    // is taken.
    explicit JackPeer(std::string clientName = "VtPeer", std::size_t perCycle = 64);
    ~JackPeer();
    JackPeer(const JackPeer&) = delete;
    JackPeer& operator=(const JackPeer&) = delete;

    const std::string& clientName() const { return name_; }
    std::string inPort() const { return name_ + ":in"; }    // what Velotrak's output lists show
    std::string outPort() const { return name_ + ":out"; }  // what Velotrak's input lists show

    // From now on each process callback takes at least this long, as a
    // client that overruns its cycles does: JACK then changes its graph
    // (connections made or dropped) only cycles after they were asked for.
    void setLate(std::chrono::microseconds late) { lateMicros_ = late.count(); }
    // From now on each process callback waits this long before it reads
    // its input, as a client woken after its peers in the cycle: a peer it
    // does not wait for has then written (or cleared) its buffer already.
    void setSlowToRead(std::chrono::microseconds slow) { slowMicros_ = slow.count(); }
    // From now on what it sends goes at this offset in its cycle (0 at the
    // start; an offset past the cycle's end means its last frame).
    void setSendOffset(uint32_t offset) { sendOffset_ = offset; }

    // Queues a message; false when the queue is full (nothing queued).
    bool send(const std::string& message);
    std::size_t sentCount() const { return sent_.load(); }
    bool waitForSent(std::size_t count, std::chrono::milliseconds timeout) const;

    // Everything received so far, in arrival order.
    std::vector<std::string> received();
    // The same, each with the frame time at the start of the cycle it
    // arrived in and its offset in that cycle.
    struct Arrival {
        std::string message;
        uint32_t cycleStart = 0;
        uint32_t offset = 0;
    };
    std::vector<Arrival> arrivals();
    bool waitForReceived(std::size_t count, std::chrono::milliseconds timeout);
    // Messages that arrived while the receive buffer was full.
    std::size_t lostCount() const { return lost_.load(); }

    // Connects our "out" to a port of another client (for tests that need a
    // connection Velotrak did not make).
    bool connectOut(const std::string& destination);
    // Connects any two ports, as a patchbay does.
    bool connect(const std::string& from, const std::string& to);
    // Full names of the MIDI ports on the server that other clients write to
    // (JackPortIsInput) or read from; false flag for outputs.
    std::vector<std::string> serverPorts(bool inputs) const;
    // Full names of every port on the server, of any type.
    std::vector<std::string> allPorts() const;
    // Full names of the ports connected to `port`.
    std::vector<std::string> connections(const std::string& port) const;
    // JACK's frame counter now.
    uint32_t frameTime() const;
    // The frame time at the start of the cycle under way, or of the last one
    // begun when the next is late (JACK's frame timer; any thread).
    uint32_t cycleStart() const;
    // Clients that came ("+name") and went ("-name") since this one opened.
    std::vector<std::string> clientEvents();

    bool serverAlive() const { return alive_.load(); }
    // JACK cycles the server reported late since this client opened; a late
    // cycle can drop or garble MIDI anywhere in the graph.
    std::size_t xrunCount() const { return xruns_.load(); }
    // The cycles this client ran and those it missed; frames in a cycle.
    const midi::JackCycleLog& cycleLog() const { return cycles_; }
    uint32_t cycleFrames() const { return frames_.load(); }
    // The frame time at the start of the cycle in which the message this
    // client sent `index`-th (from 0) went out; none for one not yet sent
    // or past the first kSentLog.
    static constexpr std::size_t kSentLog = 1 << 16;
    std::optional<uint32_t> sentCycle(std::size_t index) const;
    // Says what the counts above tell, for a failure message.
    std::string cycleReport() const;

private:
    static int process(jack_nframes_t frames, void* self);
    static void onShutdown(jack_status_t, const char*, void* self);
    static int onXrun(void* self);
    static void onClient(const char* name, int registered, void* self);
    void drain();

    std::string name_;
    std::size_t perCycle_;
    jack_client_t* client_ = nullptr;
    jack_port_t* in_ = nullptr;
    jack_port_t* out_ = nullptr;
    jack_ringbuffer_t* toJack_ = nullptr;
    jack_ringbuffer_t* fromJack_ = nullptr;
    std::atomic<std::size_t> sent_{0};
    std::atomic<std::size_t> lost_{0};
    std::atomic<bool> alive_{true};
    std::atomic<int64_t> lateMicros_{0};
    std::atomic<int64_t> slowMicros_{0};
    std::atomic<uint32_t> sendOffset_{0};
    std::atomic<std::size_t> xruns_{0};
    midi::JackCycleLog cycles_;
    uint32_t lastOut_ = 0;  // the process callback's own
    bool wroteOutBefore_ = false;
    std::atomic<uint32_t> frames_{0};
    std::vector<uint32_t> sentCycles_ = std::vector<uint32_t>(kSentLog);  // the first sent_ are set
    std::vector<uint32_t> receivedCycles_;  // beside received_
    std::vector<uint32_t> receivedOffsets_;  // beside received_
    std::mutex mutex_;  // senders and readers on the test side
    std::vector<std::string> received_;
    std::mutex clientsMutex_;
    std::vector<std::string> clientEvents_;
};

// JACK does not run a client in a cycle whose deadline it missed (on an
// overloaded machine), and its peers read the buffer it wrote the cycle
// before once more: a message then arrives twice or more in a row. Gives
// `got` without such repeats and counts them in `repeats`; for messages
// that are all different from their neighbours when sent.
std::vector<std::string> WithoutRepeats(const std::vector<std::string>& got, std::size_t& repeats);

} // namespace vt::test

// For gtest bodies and SetUp: skip where jackd is not installed; under CI
// that is a failure, never a skip.
#define VT_REQUIRE_JACKD()                                                            \
    do {                                                                              \
        if (!::vt::test::JackdInstalled()) {                                          \
            if (::vt::test::RunningInCi()) FAIL() << "jackd is not installed (CI=true)"; \
            GTEST_SKIP() << "jackd is not installed";                                 \
        }                                                                             \
    } while (0)
