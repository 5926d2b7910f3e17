#include "midi/MidiPorts.h"

#include <algorithm>
#include <atomic>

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
} // namespace

// ---------------------------------------------------------------- input

// State shared between the window thread and the backend's receiving
// thread. The receiving side only appends and posts; everything else runs
// on the window thread. `owner` is cleared when the component goes away so
// a Message event still in flight finds nobody to call.
struct MidiInput::Shared {
    std::mutex mutex;
    std::deque<Bytes> queue;
    uint64_t dropped = 0;
    bool started = false;
    bool eventPending = false;
    MidiInput* owner = nullptr;  // window thread only
};

MidiInput::MidiInput(std::shared_ptr<MidiBackend> backend, PostFn post, PortLog* log)
    : backend_(std::move(backend)), post_(std::move(post)), log_(log), shared_(std::make_shared<Shared>()) {
    shared_->owner = this;
}

MidiInput::~MidiInput() {
    port_.reset();  // stops the receiving thread before the queue goes
    shared_->owner = nullptr;
}

void MidiInput::receive(const Bytes& msg) {
    // Backend thread.
    bool post = false;
    {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->started) return;
        if (shared_->queue.size() >= kQueueLimit) {
            ++shared_->dropped;
            return;
        }
        shared_->queue.push_back(msg);
        if (!shared_->eventPending) {
            shared_->eventPending = true;
            post = true;
        }
    }
    if (post && post_) {
        std::weak_ptr<Shared> weak = shared_;
        post_([weak] {
            auto s = weak.lock();
            if (!s) return;
            {
                std::lock_guard lock(s->mutex);
                s->eventPending = false;
                if (s->queue.empty()) return;
            }
            if (s->owner && s->owner->Message) s->owner->Message();
        });
    }
}

void MidiInput::PortCommand(int16_t cmd) {
    if (log_) log_->add(std::string("in ") + commandName(cmd));
    switch (cmd) {
    case Open:
        if (state_ != Closed) return;
        if (index_ < 0 || index_ >= static_cast<int>(names_.size()))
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
            port_ = backend_->openInput(names_[index_], [this](const Bytes& m) { receive(m); }, onError);
        }
        state_ = Opened;
        return;
    case Close:
        if (state_ == Closed) return;
        {
            std::lock_guard lock(shared_->mutex);
            shared_->started = false;
            shared_->queue.clear();
        }
        port_.reset();
        state_ = Closed;
        return;
    case Reset: {
        std::lock_guard lock(shared_->mutex);
        shared_->queue.clear();
        return;
    }
    case Start:
        if (state_ != Opened && state_ != Stopped) return;
        {
            std::lock_guard lock(shared_->mutex);
            shared_->started = true;
        }
        state_ = Started;
        return;
    case Stop:
        if (state_ != Started) return;
        {
            std::lock_guard lock(shared_->mutex);
            shared_->started = false;
        }
        state_ = Stopped;
        return;
    case NextMessage: {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->queue.empty()) shared_->queue.pop_front();
        return;
    }
    default:
        return;  // Send and unknown codes do not apply to an input
    }
}

int16_t MidiInput::DeviceCount() {
    names_ = backend_->inputNames();
    if (log_) log_->add("in DeviceCount " + std::to_string(names_.size()));
    return clampCount(names_.size());
}

int16_t MidiInput::DeviceIndex() const { return index_; }

void MidiInput::setDeviceIndex(int16_t index) {
    if (log_) log_->add("in DeviceIndex " + std::to_string(index));
    index_ = index;
}

std::string MidiInput::DeviceName() const {
    if (index_ < 0 || index_ >= static_cast<int>(names_.size())) return {};
    return names_[index_];
}

int16_t MidiInput::DeviceProductId() const { return 0; }

int32_t MidiInput::DeviceHandle() const { return port_ ? index_ + 1 : 0; }

int16_t MidiInput::PortState() {
    if (log_) log_->add("in PortState " + std::to_string(state_));
    return state_;
}

int16_t MidiInput::QueuedMessageCount() const {
    std::lock_guard lock(shared_->mutex);
    return clampCount(shared_->queue.size());
}

int16_t MidiInput::MessageStatus() const {
    std::lock_guard lock(shared_->mutex);
    if (shared_->queue.empty() || shared_->queue.front().empty()) return 0;
    return static_cast<unsigned char>(shared_->queue.front()[0]);
}

int16_t MidiInput::MessageData1() const {
    std::lock_guard lock(shared_->mutex);
    if (shared_->queue.empty() || shared_->queue.front().size() < 2) return 0;
    return static_cast<unsigned char>(shared_->queue.front()[1]);
}

std::string MidiInput::MessageText() const {
    std::lock_guard lock(shared_->mutex);
    if (shared_->queue.empty()) return {};
    return shared_->queue.front();
}

uint64_t MidiInput::droppedCount() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->dropped;
}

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

void MidiOutput::PortCommand(int16_t cmd) {
    if (log_) log_->add(std::string("out ") + commandName(cmd));
    switch (cmd) {
    case Open:
        if (state_ != Closed) return;
        if (!port_) {
            std::string name;
            if (index_ >= 0) {
                if (index_ >= static_cast<int>(names_.size()))
                    throw RunTimeError(1, "No MIDI output device at index " + std::to_string(index_),
                                       "MIDIOutput");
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
        }
        state_ = Opened;
        return;
    case Close:
        state_ = Closed;  // the connection stays for the next message
        return;
    case Send:
        if (state_ != Opened || !port_) return;
        if (status_ == 0xF0) {
            port_->send(text_);  // a whole System Exclusive message
        } else {
            Bytes m;
            m.push_back(static_cast<char>(status_));
            m += text_;
            port_->send(m);
        }
        return;
    default:
        return;  // input-only and unknown codes do not apply
    }
}

int16_t MidiOutput::DeviceCount() {
    names_ = backend_->outputNames();
    if (log_) log_->add("out DeviceCount " + std::to_string(names_.size()));
    return clampCount(names_.size());
}

int16_t MidiOutput::DeviceIndex() const { return index_; }

void MidiOutput::setDeviceIndex(int16_t index) {
    if (log_) log_->add("out DeviceIndex " + std::to_string(index));
    // Choosing a device, even the same one again, remakes the connection at
    // the next Open: that is how a device that went away is picked up again.
    port_.reset();
    index_ = index;
}

std::string MidiOutput::DeviceName() const {
    if (index_ == -1) return backend_->defaultOutputName();
    if (index_ < 0 || index_ >= static_cast<int>(names_.size())) return {};
    return names_[index_];
}

int16_t MidiOutput::DeviceProductId() const { return 0; }

int32_t MidiOutput::DeviceHandle() const { return port_ ? index_ + 2 : 0; }

int16_t MidiOutput::PortState() {
    if (log_) log_->add("out PortState " + std::to_string(state_));
    return state_;
}

void MidiOutput::SendStatus(int16_t status) { status_ = status; }

void MidiOutput::SendText(const std::string& text) { text_ = text; }

} // namespace vt::midi
