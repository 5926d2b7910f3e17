#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vt::midi {

// alsa-lib prints its failures (a sequencer device that cannot be opened, a
// configuration it cannot read) to stderr unless told otherwise. Trying
// the sequencer where there is none is normal for a program that also
// offers other MIDI systems, so its messages go nowhere from the first
// client on. This applies to the whole process.
void SilenceAlsa();

// True when this system has a sequencer device to open. Opening a client
// where the kernel has none only makes alsa-lib complain.
bool AlsaSequencerPresent();

// A port of the sequencer: client and port number, as aconnect writes
// them ("20:0").
struct SeqAddress {
    int client = -1;
    int port = -1;
    bool operator==(const SeqAddress&) const = default;
};

// A port of another client as the sequencer lists it.
struct SeqPort {
    SeqAddress address;
    std::string clientName;
    std::string portName;  // trailing blanks (kernel clients pad them) removed
    bool kernelClient = false;
};

// Takes the messages that arrive at one of an AlsaSeqClient's input ports, on the
// client's own thread, one whole message per call (a System Exclusive
// message that the sequencer brought in pieces is put together first, each
// source's apart: SysExJoiner). The
// receiver must not wait for the window: it hands the message on and
// returns.
class AlsaSeqReceiver {
public:
    virtual void receive(const unsigned char* data, std::size_t size) noexcept = 0;
    // The sequencer dropped input before the client read it (its queue
    // for us was full): a message in pieces that lost a part is not handed
    // on.
    virtual void overrun() noexcept {}

protected:
    ~AlsaSeqReceiver() = default;
};

// One client of the ALSA sequencer with one MIDI input port and one MIDI
// output port, and optionally a second input for controllers, all made when
// it opens and kept for as long as it lives, as Linux audio programs do:
// aconnect or a patchbay sees them from start to exit and may subscribe
// them at any time. One more port, which
// nobody else can subscribe to or list (aconnect does not show it), hears
// the sequencer's announcements, so that a port that goes (a USB interface
// unplugged) is noticed.
//
// A thread of the client's own waits on the sequencer's descriptors and on
// a wakeup of its own. It hands each message that arrives at an input
// port, from any subscription or sent to it directly, to that port's
// receiver set at that moment (the controllers' port's events are dropped
// unread while it has none); and it writes out what was sent, in order, each message
// whole (a System Exclusive message as one event, at any length the
// sequencer takes). Sending hands the message to a ring and wakes the
// thread: it never waits for the thread or for a receiver.
//
// Subscriptions, listing and sending are for any thread but the client's
// own; sending may come from several threads.
class AlsaSeqClient {
public:
    struct Options {
        std::string clientName;           // the sequencer does not rename a name in use
        std::string inPort = "MIDI in";
        std::string outPort = "MIDI out";
        std::string controlPort = "Control in";  // empty: no such port
        std::size_t sendBufferBytes = 256 * 1024;
        // Told on the client's thread when a port of another client goes;
        // a client that goes is told as its address with port -1.
        std::function<void(SeqAddress gone)> onPortGone;
        // Told on the client's thread for each message sent that the
        // sequencer refused (for all subscribers or for one: a subscriber's
        // full queue, a USB interface's full buffer): the sender that send()
        // was given, the message's length and the sequencer's error.
        std::function<void(uint32_t sender, std::size_t size, int error)> onRefused;
    };

    enum class Connection { Made, AlreadyThere, Failed };
    enum class Input { Midi, Control };  // which of our inputs
    enum class SendResult { Queued, TooLong, BufferFull };

    // nullptr, with the reason in `failure`, where the sequencer cannot be
    // opened or the ports cannot be made.
    static std::unique_ptr<AlsaSeqClient> open(Options options, std::string* failure = nullptr);

    // Lets the thread write out what was sent (for at most half a second),
    // then closes the client: its ports and subscriptions go with it.
    ~AlsaSeqClient();
    AlsaSeqClient(const AlsaSeqClient&) = delete;
    AlsaSeqClient& operator=(const AlsaSeqClient&) = delete;

    int clientId() const { return clientId_; }
    const std::string& clientName() const { return clientName_; }
    SeqAddress inPort() const { return {clientId_, inPort_}; }
    SeqAddress outPort() const { return {clientId_, outPort_}; }
    SeqAddress controlPort() const { return {clientId_, controlPort_}; }  // port -1 without one

    // Ports of other clients that can be subscribed to us in that
    // direction: those we can read from (sources) or write to
    // (destinations), in the sequencer's order (by client, then port). The
    // system client (its timer and announcements) is left out.
    std::vector<SeqPort> sources() const;
    std::vector<SeqPort> destinations() const;

    Connection connectFrom(SeqAddress source, Input to = Input::Midi);  // source -> our input
    Connection connectTo(SeqAddress destination);    // our output -> destination
    void disconnectFrom(SeqAddress source, Input from = Input::Midi);
    void disconnectTo(SeqAddress destination);

    // Queues one message for the client's thread, from `sender` (any number
    // of the caller's, for onRefused). Never waits.
    SendResult send(const unsigned char* data, std::size_t size, uint32_t sender = 0);
    // Returns once everything sent before the call has been written to the
    // sequencer (or `limit` has passed).
    void waitUntilSent(std::chrono::milliseconds limit = std::chrono::seconds(1));

    // The receiver for the input port's messages from now on (nullptr: they
    // are dropped). Returns once the client's thread no longer uses the
    // receiver it replaces, however long its call takes.
    void setReceiver(AlsaSeqReceiver* receiver);
    // Like setReceiver(nullptr), but only while `receiver` is the one set.
    void removeReceiver(AlsaSeqReceiver* receiver);
    // The same for the controllers' port's messages.
    void setControlReceiver(AlsaSeqReceiver* receiver);
    void removeControlReceiver(AlsaSeqReceiver* receiver);

    // Messages the sequencer did not take from us (a receiver whose queue
    // was full), times it dropped events before we read them (our queue was
    // full), and System Exclusive messages dropped unfinished then.
    uint64_t droppedCount() const;
    uint64_t overrunCount() const;
    uint64_t brokenSysExCount() const;

private:
    struct Core;  // what the client's thread uses
    explicit AlsaSeqClient(std::unique_ptr<Core> core);
    std::vector<SeqPort> ports(bool sources) const;
    AlsaSeqClient::Connection subscribe(SeqAddress sender, SeqAddress dest);
    void unsubscribe(SeqAddress sender, SeqAddress dest);
    void waitWhileReceiving() const;
    void setIn(std::atomic<AlsaSeqReceiver*>& slot, AlsaSeqReceiver* receiver);
    void removeFrom(std::atomic<AlsaSeqReceiver*>& slot, AlsaSeqReceiver* receiver);
    SeqAddress ours(Input input) const { return input == Input::Control ? controlPort() : inPort(); }

    std::unique_ptr<Core> core_;
    int clientId_ = -1;
    int inPort_ = -1;
    int outPort_ = -1;
    int controlPort_ = -1;
    std::string clientName_;
};

} // namespace vt::midi
