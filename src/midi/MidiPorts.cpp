#include "midi/MidiPorts.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

#include "app/RunTimeError.h"

namespace vt::midi {

namespace {
const char* commandName(int16_t cmd) {
    switch (cmd) {
    case Open: return "Open";
    case Close: return "Close";
    case Reset: return "Reset";
    case Start: return "Start";
    case Stop: return "Stop";
    case NextMessage: return "NextMessage";
    case Send: return "Send";
    default: return "Unknown";
    }
}

int16_t clampCount(std::size_t n) { return static_cast<int16_t>(std::min<std::size_t>(n, 32767)); }

// A whole quarter frame of one of `pieces`. One cut short is never quiet:
// its handler has an error to report. A status in place of the data byte
// gives no piece 0..7, so it is not quiet either.
bool isQuiet(const Bytes& msg, uint8_t pieces) {
    if (pieces == 0 || msg.size() != 2 || static_cast<unsigned char>(msg[0]) != 0xF1) return false;
    return (pieces >> (static_cast<unsigned char>(msg[1]) >> 4) & 1) != 0;
}
} // namespace

// ---------------------------------------------------------------- input

// The queue between the backend's receiving thread (the only writer) and
// the window thread (the only reader): a ring of message slots and a ring of
// bytes, both made once and reused, with atomic ends. The receiving thread,
// which may be JACK's realtime thread, never waits for a lock held by the
// window and never allocates: a message is copied into the byte ring, or
// dropped and counted when it is longer than kLongestMessage or finds either
// ring full. `owner` is cleared when the component goes away, so a Message
// event still in flight finds nobody.
struct MidiInput::Shared {
    struct Slot {
        uint32_t size = 0;
        FrameTime time = kNoFrameTime;
    };
    std::vector<Slot> slots = std::vector<Slot>(kQueueLimit);
    // The waiting messages' bytes, one after another round the ring.
    std::vector<unsigned char> bytes = std::vector<unsigned char>(kQueueBytes);
    std::atomic<uint64_t> head{0};       // next message to read (window thread writes)
    std::atomic<uint64_t> tail{0};       // next message to write (receiving thread writes)
    std::atomic<uint64_t> byteHead{0};   // first byte of the message at head (window thread writes)
    std::atomic<uint64_t> byteTail{0};   // where the next message's bytes go (receiving thread writes)
    std::atomic<uint64_t> received{0};
    std::atomic<uint64_t> dropped{0};
    std::atomic<bool> started{false};
    std::atomic<bool> eventPending{false};
    std::atomic<uint8_t> quietPieces{0};  // see setQuietQuarterFrames
    std::atomic<bool> quietHeld{false};   // one was let wait since the last event
    // Set while the open port receives on a realtime thread: rung in place
    // of a post.
    std::atomic<Wakeup*> wakeup{nullptr};
    MidiInput* owner = nullptr;      // window thread only

    static_assert((kQueueBytes & (kQueueBytes - 1)) == 0, "the byte ring wraps by a mask");
    static_assert(kLongestMessage <= kQueueBytes, "the longest message must fit");

    // Receiving thread: queues a message, or returns false when it does not
    // fit now (or ever).
    bool push(const Bytes& msg, FrameTime time) {
        const std::size_t n = msg.size();
        if (n > kLongestMessage) return false;
        const uint64_t at = tail.load(std::memory_order_relaxed);
        if (at - head.load(std::memory_order_acquire) >= kQueueLimit) return false;
        const uint64_t from = byteTail.load(std::memory_order_relaxed);
        if (from + n - byteHead.load(std::memory_order_acquire) > kQueueBytes) return false;
        const std::size_t start = static_cast<std::size_t>(from) & (kQueueBytes - 1);
        const std::size_t first = std::min(n, kQueueBytes - start);
        std::memcpy(bytes.data() + start, msg.data(), first);
        std::memcpy(bytes.data(), msg.data() + first, n - first);
        slots[at % kQueueLimit] = Slot{static_cast<uint32_t>(n), time};
        byteTail.store(from + n, std::memory_order_relaxed);
        tail.store(at + 1, std::memory_order_release);
        return true;
    }

    // Window thread.
    std::size_t size() const {
        return static_cast<std::size_t>(tail.load(std::memory_order_acquire) - head.load(std::memory_order_relaxed));
    }
    const Slot* front() const { return size() ? &slots[head.load(std::memory_order_relaxed) % kQueueLimit] : nullptr; }
    // Byte i of the message at head, which has more than i bytes.
    unsigned char frontByte(std::size_t i) const {
        return bytes[static_cast<std::size_t>(byteHead.load(std::memory_order_relaxed) + i) & (kQueueBytes - 1)];
    }
    Bytes frontText() const {
        const Slot* slot = front();
        if (!slot) return {};
        Bytes text(slot->size, '\0');
        for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(frontByte(i));
        return text;
    }
    void pop() {
        const Slot* slot = front();
        if (!slot) return;
        // The bytes go back before the slot, so a writer that sees the slot
        // free sees its bytes free too.
        byteHead.store(byteHead.load(std::memory_order_relaxed) + slot->size, std::memory_order_release);
        head.fetch_add(1, std::memory_order_release);
    }
    void clear() {
        const uint64_t end = tail.load(std::memory_order_acquire);
        while (head.load(std::memory_order_relaxed) != end) pop();
    }

    // Window thread: the Message event for what has arrived since the last
    // one. Whatever arrives from here on asks for another.
    static void deliver(const std::weak_ptr<Shared>& weak) {
        auto sh = weak.lock();
        if (!sh) return;
        sh->eventPending.store(false, std::memory_order_release);
        sh->quietHeld.store(false, std::memory_order_relaxed);
        if (sh->size() == 0) return;
        if (sh->owner && sh->owner->Message) sh->owner->Message();
    }
};

MidiInput::MidiInput(std::shared_ptr<MidiBackend> backend, PostFn post, PortLog* log, WakeupFactory wakeup)
    : backend_(std::move(backend)), post_(std::move(post)), log_(log), makeWakeup_(std::move(wakeup)),
      shared_(std::make_shared<Shared>()) {
    shared_->owner = this;
}

MidiInput::~MidiInput() {
    port_.reset();  // stops the receiving thread before the queue goes
    shared_->owner = nullptr;
}

void MidiInput::receive(const Bytes& msg, FrameTime time) {
    // Receiving thread.
    Shared& s = *shared_;
    if (!s.started.load(std::memory_order_acquire)) return;
    s.received.fetch_add(1, std::memory_order_relaxed);
    // A controller's press is stamped with its arrival on the steady clock
    // instead (reading it neither waits nor allocates).
    if (role_ == Role::Control) time = SteadyMs();
    if (!s.push(msg, time)) {
        s.dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (isQuiet(msg, s.quietPieces.load(std::memory_order_relaxed)) &&
        s.tail.load(std::memory_order_relaxed) - s.head.load(std::memory_order_acquire) < kQuietLimit) {
        s.quietHeld.store(true, std::memory_order_release);
        return;
    }
    if (s.eventPending.exchange(true, std::memory_order_acq_rel)) return;
    if (Wakeup* wakeup = s.wakeup.load(std::memory_order_acquire)) {
        wakeup->ring();  // a post would take a lock and allocate
        return;
    }
    if (!post_) return;
    std::weak_ptr<Shared> weak = shared_;
    post_([weak] { Shared::deliver(weak); });
}

void MidiInput::PortCommand(int16_t cmd) {
    if (log_ && log_->enabled()) log_->add(std::string("in ") + commandName(cmd));
    switch (cmd) {
    case Open:
        if (state_ != Closed) return;
        if ((index_ < 0 || index_ >= static_cast<int>(names_.size())) &&
            !(role_ == Role::Control && index_ == -1))
            throw RunTimeError(1, "No MIDI input device at index " + std::to_string(index_), "MIDIInput");
        {
            std::weak_ptr<Shared> weak = shared_;
            PostFn post = post_;
            auto onError = [weak, post](int code, const std::string& text) {
                if (!post) return;
                post([weak, code, text] {
                    auto s = weak.lock();
                    if (s && s->owner && s->owner->Error) s->owner->Error(code, text);
                });
            };
            auto onReceive = [this](const Bytes& m, FrameTime t) { receive(m, t); };
            port_ = role_ == Role::Control
                        ? backend_->openControlInput(index_ < 0 ? std::string() : names_[index_], onReceive, onError)
                        : backend_->openInput(names_[index_], onReceive, onError);
            port_->reportLosses([weak, post](std::size_t, int code, const std::string& text) {
                if (!post) return;
                post([weak, code, text] {
                    auto s = weak.lock();
                    if (s && s->owner && s->owner->Overrun) s->owner->Overrun(code, text);
                });
            });
        }
        // Nothing is queued before Start, so the way of waking is settled
        // before the first message needs it.
        {
            const bool realtime = port_->receivesInRealtime();
            if (realtime && !wakeup_ && makeWakeup_) {
                std::weak_ptr<Shared> weak = shared_;
                wakeup_ = makeWakeup_([weak] { Shared::deliver(weak); });
            }
            shared_->wakeup.store(realtime ? wakeup_.get() : nullptr, std::memory_order_release);
        }
        state_ = Opened;
        return;
    case Close:
        if (state_ == Closed) return;
        shared_->started = false;
        port_.reset();
        shared_->clear();
        state_ = Closed;
        return;
    case Reset:
        shared_->clear();
        return;
    case Start:
        if (state_ != Opened && state_ != Stopped) return;
        shared_->started = true;
        state_ = Started;
        return;
    case Stop:
        if (state_ != Started) return;
        shared_->started = false;
        state_ = Stopped;
        return;
    case NextMessage:
        shared_->pop();
        return;
    default:
        return;  // Send and unknown codes do not apply to an input
    }
}

int16_t MidiInput::DeviceCount() {
    names_ = backend_->inputNames();
    if (log_ && log_->enabled()) log_->add("in DeviceCount " + std::to_string(names_.size()));
    return clampCount(names_.size());
}

int16_t MidiInput::DeviceIndex() const { return index_; }

void MidiInput::setDeviceIndex(int16_t index) {
    if (log_ && log_->enabled()) log_->add("in DeviceIndex " + std::to_string(index));
    index_ = index;
}

std::string MidiInput::DeviceName() const {
    if (index_ < 0 || index_ >= static_cast<int>(names_.size())) return {};
    return names_[index_];
}

int16_t MidiInput::DeviceProductId() const { return 0; }

int32_t MidiInput::DeviceHandle() const { return port_ ? index_ + 1 : 0; }

int16_t MidiInput::PortState() {
    if (log_ && log_->enabled()) log_->add("in PortState " + std::to_string(state_));
    return state_;
}

int16_t MidiInput::QueuedMessageCount() const { return clampCount(shared_->size()); }

int16_t MidiInput::MessageStatus() const {
    const auto* m = shared_->front();
    return m && m->size >= 1 ? shared_->frontByte(0) : 0;
}

int16_t MidiInput::MessageData1() const {
    const auto* m = shared_->front();
    return m && m->size >= 2 ? shared_->frontByte(1) : 0;
}

std::string MidiInput::MessageText() const { return shared_->frontText(); }

FrameTime MidiInput::MessageFrameTime() const {
    const auto* m = shared_->front();
    return m ? m->time : kNoFrameTime;
}

void MidiInput::setQuietQuarterFrames(uint8_t pieces) {
    shared_->quietPieces.store(pieces, std::memory_order_relaxed);
}

bool MidiInput::takeQuietMessages() {
    return shared_->quietHeld.exchange(false, std::memory_order_acq_rel) && shared_->size() > 0;
}

int64_t MidiInput::SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

uint64_t MidiInput::receivedCount() const { return shared_->received.load(std::memory_order_relaxed); }

uint64_t MidiInput::droppedCount() const { return shared_->dropped.load(std::memory_order_relaxed); }

// ---------------------------------------------------------------- output

struct MidiOutput::Shared {
    MidiOutput* owner = nullptr;  // window thread only
};

MidiOutput::MidiOutput(std::shared_ptr<MidiBackend> backend, PostFn post, PortLog* log)
    : backend_(std::move(backend)), post_(std::move(post)), log_(log), shared_(std::make_shared<Shared>()) {
    shared_->owner = this;
}

MidiOutput::~MidiOutput() {
    port_.reset();
    shared_->owner = nullptr;
}

void MidiOutput::connect() {
    std::string name;
    if (index_ >= 0) {
        if (index_ >= static_cast<int>(names_.size()))
            throw RunTimeError(1, "No MIDI output device at index " + std::to_string(index_), "MIDIOutput");
        name = names_[index_];
    }
    std::weak_ptr<Shared> weak = shared_;
    PostFn post = post_;
    port_ = backend_->openOutput(name, [weak, post](int code, const std::string& text) {
        if (!post) return;
        post([weak, code, text] {
            auto s = weak.lock();
            if (s && s->owner && s->owner->Error) s->owner->Error(code, text);
        });
    });
    port_->reportLosses([weak, post](std::size_t size, int code, const std::string& text) {
        if (!post) return;
        post([weak, size, code, text] {
            auto s = weak.lock();
            if (s && s->owner && s->owner->Refused) s->owner->Refused(size, code, text);
        });
    });
}

void MidiOutput::connectChosen(uint64_t choice) {
    if (choice != choice_ || port_) return;
    try {
        connect();
    } catch (...) {
        // The next Open or Send tries again and reports the failure at its call.
    }
}

void MidiOutput::PortCommand(int16_t cmd) {
    if (log_ && log_->enabled()) log_->add(std::string("out ") + commandName(cmd));
    switch (cmd) {
    case Open:
        // An open port without a connection (the device was chosen again
        // after a send failed and left the port open) connects here too.
        if (!port_) connect();
        state_ = Opened;
        return;
    case Close:
        state_ = Closed;  // the connection stays for the next message
        return;
    case Send:
        // A message is either handed to a port or the call fails: never
        // dropped quietly.
        if (state_ != Opened) throw RunTimeError(1, "MIDI output port is not open", "MIDIOutput");
        if (!port_) connect();
        if (status_ == 0xF0) {
            port_->sendAt(text_, sendFrame_);  // a whole System Exclusive message
        } else {
            Bytes m;
            m.push_back(static_cast<char>(status_));
            m += text_;
            port_->sendAt(m, sendFrame_);
        }
        return;
    default:
        return;  // input-only and unknown codes do not apply
    }
}

int16_t MidiOutput::DeviceCount() {
    names_ = backend_->outputNames();
    if (log_ && log_->enabled()) log_->add("out DeviceCount " + std::to_string(names_.size()));
    return clampCount(names_.size());
}

int16_t MidiOutput::DeviceIndex() const { return index_; }

void MidiOutput::setDeviceIndex(int16_t index) {
    if (log_ && log_->enabled()) log_->add("out DeviceIndex " + std::to_string(index));
    // Choosing a device, even the same one again, remakes the connection:
    // that is how a device that went away is picked up again.
    port_.reset();
    index_ = index;
    // It is made once the handler that chose the device has ended, so a
    // patchbay shows it at once and no message waits for it; listing, which
    // sets every index in turn, connects only the last one. Should that
    // fail, the next Open tries again and fails at its call.
    const uint64_t choice = ++choice_;
    if (!post_) return;
    std::weak_ptr<Shared> weak = shared_;
    post_([weak, choice] {
        auto s = weak.lock();
        if (s && s->owner) s->owner->connectChosen(choice);
    });
}

std::string MidiOutput::DeviceName() const {
    if (index_ == -1) return "Default (" + PortName() + ")";
    return PortName();
}

std::string MidiOutput::PortName() const {
    if (index_ == -1) return backend_->defaultOutputName();
    if (index_ < 0 || index_ >= static_cast<int>(names_.size())) return {};
    return names_[index_];
}

int16_t MidiOutput::DeviceProductId() const { return 0; }

int32_t MidiOutput::DeviceHandle() const { return port_ ? index_ + 2 : 0; }

int16_t MidiOutput::PortState() {
    if (log_ && log_->enabled()) log_->add("out PortState " + std::to_string(state_));
    return state_;
}

void MidiOutput::SendStatus(int16_t status) { status_ = status; }

void MidiOutput::SendText(const std::string& text) { text_ = text; }

} // namespace vt::midi
