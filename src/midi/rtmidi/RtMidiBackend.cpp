#include "midi/rtmidi/RtMidiBackend.h"

#include <rtmidi/RtMidi.h>

#include <atomic>
#include <thread>
#include <type_traits>

#include "app/RunTimeError.h"

namespace vt::midi {

namespace {

// RtMidi has no error numbers of its own worth showing; every failure it
// reports carries this one, with RtMidi's text as the description.
constexpr int kErrorCode = 1;

constexpr const char* kInputSource = "MIDIInput";
constexpr const char* kOutputSource = "MIDIOutput";

// The platform's own MIDI system. JACK has a backend of its own
// (JackBackend), and so has the ALSA sequencer (AlsaBackend): RtMidi's
// layers for them open a client per object.
constexpr RtMidi::Api kApi = RtMidi::UNSPECIFIED;
bool systemPresent() { return true; }

void ignoreRtMidiError(RtMidiError::Type, const std::string&, void*) {}

// Receives RtMidi's error reports for one RtMidi object. A report made on
// the thread that is inside call() becomes that call's vt::RunTimeError;
// any other report goes to the error function given at opening. Warnings
// within a call (a port name out of range while the list changes, and the
// like) do not fail the call.
class ErrorSink {
public:
    ErrorSink(const char* source, BackendErrorFn onError) : source_(source), onError_(std::move(onError)) {}

    static void report(RtMidiError::Type type, const std::string& text, void* self) {
        auto* sink = static_cast<ErrorSink*>(self);
        if (sink->caller_.load() == std::this_thread::get_id()) {
            bool warning = type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING;
            if (!warning && !sink->failed_) {
                sink->failed_ = true;
                sink->failure_ = text;
            }
            return;
        }
        if (sink->onError_) sink->onError_(kErrorCode, text);
    }

    template <class F>
    auto call(F&& f) -> decltype(f()) {
        caller_ = std::this_thread::get_id();
        failed_ = false;
        struct EndCall {
            std::atomic<std::thread::id>& caller;
            ~EndCall() { caller = std::thread::id(); }
        } end{caller_};
        try {
            if constexpr (std::is_void_v<decltype(f())>) {
                f();
                check();
            } else {
                auto result = f();
                check();
                return result;
            }
        } catch (const RunTimeError&) {
            throw;
        } catch (const RtMidiError& e) {
            throw RunTimeError(kErrorCode, e.getMessage(), source_);
        } catch (const std::exception& e) {
            throw RunTimeError(kErrorCode, e.what(), source_);
        }
    }

    const char* source() const { return source_; }
    const BackendErrorFn& onError() const { return onError_; }

private:
    void check() const {
        if (failed_) throw RunTimeError(kErrorCode, failure_, source_);
    }

    const char* source_;
    BackendErrorFn onError_;
    std::atomic<std::thread::id> caller_{};
    bool failed_ = false;       // caller's thread only
    std::string failure_;       // caller's thread only
};

// The port names of one RtMidi object, in its order; names that vanish
// while listing come back empty from RtMidi and are left out.
std::vector<std::string> portNames(RtMidi& midi) {
    std::vector<std::string> names;
    unsigned count = midi.getPortCount();
    for (unsigned i = 0; i < count; ++i) {
        std::string name = midi.getPortName(i);
        if (!name.empty()) names.push_back(std::move(name));
    }
    return names;
}

int portIndex(RtMidi& midi, const std::string& name) {
    unsigned count = midi.getPortCount();
    for (unsigned i = 0; i < count; ++i)
        if (midi.getPortName(i) == name) return static_cast<int>(i);
    return -1;
}

template <class Rt>
std::unique_ptr<Rt> makeRtMidi(const std::string& client) {
    if (!systemPresent()) return nullptr;
    try {
        return std::make_unique<Rt>(kApi, client);
    } catch (const std::exception&) {
        return nullptr;  // the system cannot be opened here
    }
}

template <class Rt>
std::vector<std::string> listPorts(const std::string& client) {
    auto lister = makeRtMidi<Rt>(client);
    if (!lister) return {};
    lister->setErrorCallback(&ignoreRtMidiError, nullptr);
    try {
        return portNames(*lister);
    } catch (const std::exception&) {
        return {};
    }
}

// One RtMidi object connected to one port, with its error sink. Closed on
// destruction.
template <class Rt>
class RtPort {
public:
    RtPort(const char* source, BackendErrorFn onError) : sink_(source, std::move(onError)) {}

    RtPort(const RtPort&) = delete;
    RtPort& operator=(const RtPort&) = delete;

    // Creates the RtMidi object and finds the port. False when the system
    // cannot be opened or has no port of that name.
    bool find(const std::string& client, const std::string& name, unsigned& index) {
        midi_ = makeRtMidi<Rt>(client);
        if (!midi_) return false;
        midi_->setErrorCallback(&ErrorSink::report, &sink_);
        int found = sink_.call([&] { return portIndex(*midi_, name); });
        if (found < 0) {
            midi_.reset();
            return false;
        }
        index = static_cast<unsigned>(found);
        return true;
    }

    // Opens our port and connects it to port `index` of the list.
    void open(unsigned index, const std::string& portName) {
        sink_.call([&] { midi_->openPort(index, portName); });
    }

    void close() { midi_.reset(); }

    Rt& midi() { return *midi_; }
    ErrorSink& sink() { return sink_; }

private:
    ErrorSink sink_;
    std::unique_ptr<Rt> midi_;
};

class RtInput : public BackendInput {
public:
    RtInput(ReceiveFn onReceive, BackendErrorFn onError)
        : onReceive_(std::move(onReceive)), port_(kInputSource, std::move(onError)) {}

    ~RtInput() override { port_.close(); }  // no receive calls after this

    bool open(const std::string& client, const std::string& portName, const std::string& name) {
        unsigned index = 0;
        if (!port_.find(client, name, index)) return false;
        port_.midi().ignoreTypes(false, false, true);  // SysEx and time code wanted
        port_.midi().setCallback(&RtInput::onMessage, this);
        port_.open(index, portName);
        return true;
    }

private:
    // On RtMidi's thread.
    static void onMessage(double, std::vector<unsigned char>* message, void* self) {
        if (!message || message->empty()) return;
        auto* input = static_cast<RtInput*>(self);
        try {
            input->onReceive_(Bytes(message->begin(), message->end()));
        } catch (...) {
            // Nothing may unwind into RtMidi's thread.
        }
    }

    ReceiveFn onReceive_;
    RtPort<RtMidiIn> port_;
};

class RtOutput : public BackendOutput {
public:
    explicit RtOutput(BackendErrorFn onError) : port_(kOutputSource, std::move(onError)) {}

    bool open(const std::string& client, const std::string& portName, const std::string& name) {
        unsigned index = 0;
        if (!port_.find(client, name, index)) return false;
        port_.open(index, portName);
        return true;
    }

    void send(const Bytes& message) override {
        if (message.empty()) return;
        port_.sink().call([&] {
            port_.midi().sendMessage(reinterpret_cast<const unsigned char*>(message.data()), message.size());
        });
    }

private:
    RtPort<RtMidiOut> port_;
};

} // namespace

RtMidiBackend::RtMidiBackend(std::string clientName) : clientName_(std::move(clientName)) {}

RtMidiBackend::~RtMidiBackend() = default;

bool RtMidiBackend::isOwnPort(const std::string& portName) const {
    return portName.substr(0, portName.find(':')) == clientName_;
}

std::vector<std::string> RtMidiBackend::names(bool inputs) {
    std::vector<std::string> all = inputs ? listPorts<RtMidiIn>(clientName_) : listPorts<RtMidiOut>(clientName_);
    std::erase_if(all, [&](const std::string& name) { return isOwnPort(name); });
    return all;
}

std::vector<std::string> RtMidiBackend::inputNames() {
    std::lock_guard lock(mutex_);
    return names(true);
}

std::vector<std::string> RtMidiBackend::outputNames() {
    std::lock_guard lock(mutex_);
    return names(false);
}

std::string RtMidiBackend::defaultOutputName() {
    std::lock_guard lock(mutex_);
    auto outputs = names(false);
    return outputs.empty() ? kNoDefaultOutput : outputs.front();
}

std::unique_ptr<BackendInput> RtMidiBackend::openInput(const std::string& name, ReceiveFn onReceive,
                                                       BackendErrorFn onError) {
    std::lock_guard lock(mutex_);
    if (!isOwnPort(name)) {
        auto port = std::make_unique<RtInput>(std::move(onReceive), std::move(onError));
        if (port->open(clientName_, inputPortName(), name)) return port;
    }
    throw RunTimeError(kErrorCode, "MIDI input port not found: " + name, kInputSource);
}

std::unique_ptr<BackendOutput> RtMidiBackend::openOutput(const std::string& name, BackendErrorFn onError) {
    std::lock_guard lock(mutex_);
    std::string target = name;
    if (target.empty()) {
        auto outputs = names(false);
        if (outputs.empty()) throw RunTimeError(kErrorCode, "No MIDI output port", kOutputSource);
        target = outputs.front();
    }
    if (!isOwnPort(target)) {
        auto port = std::make_unique<RtOutput>(std::move(onError));
        if (port->open(clientName_, outputPortName(), target)) return port;
    }
    throw RunTimeError(kErrorCode, "MIDI output port not found: " + target, kOutputSource);
}

} // namespace vt::midi
