#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "midi/MidiBackend.h"

namespace vt::midi {

// Command codes written to PortCommand.
enum PortCmd : int16_t { Open = 1, Close = 2, Reset = 3, Start = 4, Stop = 5, NextMessage = 6, Send = 7 };

// Port states read from PortState.
enum PortStateValue : int16_t { Closed = 0, Opened = 1, Started = 2, Stopped = 3 };

// Runs a function later on the window thread. The window supplies it; tests
// may supply one that queues or runs at once.
using PostFn = std::function<void(std::function<void()>)>;

// Wakes the window thread from a thread that may neither wait for a lock
// nor allocate: ring() only writes to something the window watches, and the
// window then runs the function given when the wakeup was made. Rings that
// come before the window has woken may wake it once.
class Wakeup {
public:
    virtual ~Wakeup() = default;
    virtual void ring() noexcept = 0;
};
// Makes a wakeup that runs `onRing` on the window thread; nullptr when the
// platform has none, and posting serves instead.
using WakeupFactory = std::function<std::unique_ptr<Wakeup>(std::function<void()> onRing)>;

// Log of commands written and states read, for tests of the port sequences.
// Entries look like "in Open", "in PortState 0", "out DeviceIndex -1".
class PortLog {
public:
    void setEnabled(bool on) { enabled_ = on; }
    bool enabled() const { return enabled_; }
    void add(std::string entry) { if (enabled_) entries_.push_back(std::move(entry)); }
    const std::vector<std::string>& entries() const { return entries_; }
    void clear() { entries_.clear(); }
private:
    bool enabled_ = false;
    std::vector<std::string> entries_;
};

// The MIDI input component: a port chosen by list position among the names
// the backend gave at the last DeviceCount read, a queue of received
// messages, and the Message and Error events.
class MidiInput {
public:
    // Messages from a port that receives on a realtime thread wake the
    // window through a wakeup made by `wakeup`; all else is posted.
    MidiInput(std::shared_ptr<MidiBackend> backend, PostFn post, PortLog* log = nullptr,
              WakeupFactory wakeup = nullptr);
    // Which of our inputs it opens: the time code's, or the controllers'
    // (MidiBackend::openControlInput), where device index -1 chooses no
    // port and takes what a patchbay connects, and messages are stamped
    // with the time they arrived (MessageFrameTime). Set before the first
    // Open.
    enum class Role { TimeCode, Control };
    void setRole(Role role) { role_ = role; }
    ~MidiInput();
    MidiInput(const MidiInput&) = delete;
    MidiInput& operator=(const MidiInput&) = delete;

    // Events, raised on the window thread.
    std::function<void()> Message;
    std::function<void(int code, const std::string& text)> Error;
    // Input that the MIDI system dropped before it was read (its queue for
    // us was full), where the system tells of that.
    std::function<void(int code, const std::string& text)> Overrun;

    void PortCommand(int16_t cmd);
    int16_t DeviceCount();            // refreshes the list of names
    int16_t DeviceIndex() const;
    void setDeviceIndex(int16_t index);
    std::string DeviceName() const;
    int16_t DeviceProductId() const;
    int32_t DeviceHandle() const;
    int16_t PortState();
    int16_t QueuedMessageCount() const;
    int16_t MessageStatus() const;    // 0 when no message waits
    int16_t MessageData1() const;
    std::string MessageText() const;
    // When the current message arrived (JACK's frame counter), or
    // kNoFrameTime when none waits or the system tells no time. On the
    // controllers' input, when it arrived on SteadyMs()'s clock.
    FrameTime MessageFrameTime() const;
    static int64_t SteadyMs();

    // Quarter frames (F1 0nnn dddd) of the pieces in `pieces` (bit n for
    // piece n) wait in the queue without asking for a Message event: the
    // next message that asks for one, or the kQuietLimit-th waiting message,
    // has them handled first, in their order. 0 (the start) lets none wait.
    // Any thread; it applies to messages received from then on.
    void setQuietQuarterFrames(uint8_t pieces);
    // Whether quarter frames were let wait since the last Message event and
    // messages still wait; asking forgets them, so the caller handles the
    // queue now or they wait for the next event. Window thread.
    bool takeQuietMessages();
    static constexpr std::size_t kQuietLimit = 8;

    // Messages that arrived while started, queued or not; of those, the
    // ones lost: longer than kLongestMessage, or finding the queue full.
    uint64_t receivedCount() const;
    uint64_t droppedCount() const;
    // The queue holds at most kQueueLimit messages and kQueueBytes bytes of
    // them, both set aside once, so receiving never allocates. Time code
    // and MMC messages are a few dozen bytes at most: for them the count is
    // the limit. A message longer than kLongestMessage is never queued.
    static constexpr std::size_t kQueueLimit = 16384;
    static constexpr std::size_t kQueueBytes = kQueueLimit * 64;
    static constexpr std::size_t kLongestMessage = kLongestInputMessage;

private:
    struct Shared;                    // queue shared with the receiving thread
    void receive(const Bytes& msg, FrameTime time);
    std::shared_ptr<MidiBackend> backend_;
    PostFn post_;
    PortLog* log_;
    WakeupFactory makeWakeup_;
    std::vector<std::string> names_;
    int16_t index_ = 0;
    int16_t state_ = Closed;
    Role role_ = Role::TimeCode;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<Wakeup> wakeup_;  // made at the first realtime port, kept
    std::unique_ptr<BackendInput> port_;
};

// The MIDI output component. Open and Close only change the port state: the
// connection to the chosen device is made right after it is chosen (or at
// the next Open, should that fail) and kept until another choice, so one
// message costs a send.
class MidiOutput {
public:
    MidiOutput(std::shared_ptr<MidiBackend> backend, PostFn post, PortLog* log = nullptr);
    ~MidiOutput();
    MidiOutput(const MidiOutput&) = delete;
    MidiOutput& operator=(const MidiOutput&) = delete;

    std::function<void(int code, const std::string& text)> Error;
    // A message that Send handed over and that then did not leave (the MIDI
    // system refused it), with its length, where the system tells of that.
    // Raised on the window thread.
    std::function<void(std::size_t size, int code, const std::string& text)> Refused;

    void PortCommand(int16_t cmd);
    int16_t DeviceCount();            // refreshes the list of names
    int16_t DeviceIndex() const;
    void setDeviceIndex(int16_t index);   // -1 = default output; drops the connection
    // The entry's name: the port's own, except for the default output,
    // which is named "Default (…)" with its port inside, so that the list
    // does not show one name twice.
    std::string DeviceName() const;
    // The name of the port the chosen entry stands for.
    std::string PortName() const;
    int16_t DeviceProductId() const;
    int32_t DeviceHandle() const;
    int16_t PortState();
    void SendStatus(int16_t status);
    void SendText(const std::string& text);
    // When the next Sends leave, on the MIDI system's clock (see
    // BackendOutput::sendAt); kNoFrameTime, the start: at once.
    void setSendFrame(FrameTime frame) { sendFrame_ = frame; }

private:
    struct Shared;
    // Connects to the chosen device (by its listed name, looked up afresh).
    void connect();
    // Connects after a choice, unless another choice came since.
    void connectChosen(uint64_t choice);
    std::shared_ptr<MidiBackend> backend_;
    PostFn post_;
    PortLog* log_;
    std::vector<std::string> names_;
    int16_t index_ = -1;
    uint64_t choice_ = 0;             // counts device choices
    int16_t state_ = Closed;
    int16_t status_ = 0;
    std::string text_;
    FrameTime sendFrame_ = kNoFrameTime;
    std::unique_ptr<BackendOutput> port_;
    std::shared_ptr<Shared> shared_;
};

} // namespace vt::midi
