#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "midi/alsa/AlsaSeqClient.h"

// Helpers for tests (and benchmarks) that need the real ALSA sequencer: a
// second sequencer client that plays the far device, and the raw MIDI side
// of a virtual MIDI device (snd-virmidi), the closest thing to a cable.
// Plain C++ and libasound, none of the program's sequencer code.

typedef struct _snd_seq snd_seq_t;
typedef struct _snd_rawmidi snd_rawmidi_t;

namespace vt::test {

using midi::SeqAddress;

// The sequencer can be opened here.
bool AlsaSequencerWorks();
// VELOTRAK_ALSA_VM=1: scripts/test-alsa runs this process in a kernel that
// has the sequencer, so a test that would skip fails instead.
bool AlsaRequired();

// A sequencer client of its own (default name "VtPeer") with a port "in"
// that others write to and a port "out" that others read from, standing for
// the recorder at the far end. It records every message arriving at "in"
// (a System Exclusive message in pieces is put together), and sends to
// everything subscribed to "out".
class AlsaPeer {
public:
    // Throws std::runtime_error when the sequencer cannot be opened.
    explicit AlsaPeer(std::string clientName = "VtPeer");
    ~AlsaPeer();
    AlsaPeer(const AlsaPeer&) = delete;
    AlsaPeer& operator=(const AlsaPeer&) = delete;

    const std::string& clientName() const { return name_; }
    int clientId() const { return id_; }
    SeqAddress in() const { return {id_, inPort_}; }
    SeqAddress out() const { return {id_, outPort_}; }
    std::string inPort() const { return name_ + ":in"; }    // what Velotrak's output lists show
    std::string outPort() const { return name_ + ":out"; }  // what Velotrak's input lists show

    // Sends one message, whole, from "out" to its subscribers; false when
    // the sequencer did not take it for every one of them.
    bool send(const std::string& message);
    // Sends one message to one port directly, with no subscription.
    bool sendTo(SeqAddress port, const std::string& message);
    // Sends `bytes` as one System Exclusive event to the subscribers of
    // "out", as a raw MIDI device sends each piece of a long message (the
    // first begins with F0, the last ends with F7).
    bool sendPiece(const std::string& bytes);

    // Everything received so far, in arrival order.
    std::vector<std::string> received();
    bool waitForReceived(std::size_t count, std::chrono::milliseconds timeout);
    // Events the sequencer dropped before this client read them.
    std::size_t lostCount() const { return lost_.load(); }

    // As a patchbay does, with any two ports.
    bool connect(SeqAddress from, SeqAddress to);
    bool disconnect(SeqAddress from, SeqAddress to);
    // The ports subscribed to read from `port` (readers) or to write to it,
    // as "client:port" names.
    std::vector<std::string> connections(SeqAddress port, bool readers) const;
    // A port by its listed name ("client:port"), as it is now.
    std::optional<SeqAddress> find(const std::string& name) const;
    // Every port of every client named `clientName` that other programs
    // can see (as aconnect lists them), as "client:port" names.
    std::vector<std::string> portsOf(const std::string& clientName) const;
    // Clients that came ("+name") and went ("-name") since this one opened,
    // with the name each had last.
    std::vector<std::string> clientEvents();

private:
    void run();
    bool output(void* event);

    std::string name_;
    snd_seq_t* seq_ = nullptr;
    int id_ = -1, inPort_ = -1, outPort_ = -1, announcePort_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> lost_{0};
    mutable std::mutex mutex_;  // received_, events_, and the handle's calls
    std::vector<std::string> received_;
    struct ClientEvent {
        bool came;
        int client;
        std::string name;  // as it was last
    };
    std::vector<ClientEvent> events_;
    std::string sysex_;
    std::thread thread_;
};

// One virtual raw MIDI device of snd-virmidi: what is written to the raw
// device comes out of its sequencer port, and what is sent to that port
// can be read from the raw device, as through a cable to a USB interface.
class VirtualMidiDevice {
public:
    // The devices of the snd-virmidi cards, in card and device order.
    static std::vector<VirtualMidiDevice> All();

    VirtualMidiDevice(int card, int device) : card_(card), device_(device) {}
    VirtualMidiDevice(VirtualMidiDevice&& other) noexcept;
    ~VirtualMidiDevice();

    // Its sequencer port as Velotrak lists it.
    std::string portName() const;
    std::string rawName() const;  // "hw:C,D"

    // Opens the raw device for reading and writing; false when it cannot.
    bool open();
    bool write(const std::string& bytes);
    // Bytes read from the raw device so far.
    std::string read();
    bool waitForBytes(std::size_t count, std::chrono::milliseconds timeout);

private:
    void run();

    int card_, device_;
    snd_rawmidi_t* in_ = nullptr;
    snd_rawmidi_t* out_ = nullptr;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::string bytes_;
    std::thread thread_;
};

} // namespace vt::test

// For gtest bodies and SetUp: skip where the kernel has no sequencer; under
// scripts/test-alsa that is a failure, never a skip.
#define VT_REQUIRE_ALSA_SEQUENCER()                                                                    \
    do {                                                                                               \
        if (!::vt::test::AlsaSequencerWorks()) {                                                       \
            if (::vt::test::AlsaRequired()) FAIL() << "no ALSA sequencer (VELOTRAK_ALSA_VM=1)";        \
            GTEST_SKIP() << "no ALSA sequencer in this kernel: scripts/test-alsa runs this test";      \
        }                                                                                              \
    } while (0)

// For tests that need snd-virmidi's devices: skip where there are none;
// under scripts/test-alsa that is a failure.
#define VT_REQUIRE_VIRTUAL_MIDI()                                                                      \
    do {                                                                                               \
        VT_REQUIRE_ALSA_SEQUENCER();                                                                   \
        if (::vt::test::VirtualMidiDevice::All().empty()) {                                            \
            if (::vt::test::AlsaRequired()) FAIL() << "no snd-virmidi device (VELOTRAK_ALSA_VM=1)";    \
            GTEST_SKIP() << "no snd-virmidi device: scripts/test-alsa runs this test";                 \
        }                                                                                              \
    } while (0)
