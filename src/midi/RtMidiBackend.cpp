#include "midi/RtMidiBackend.h"

#include <jack/jack.h>
#include <rtmidi/RtMidi.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <map>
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

// libjack prints every failed attempt to reach a server ("Cannot connect to
// server socket ...") unless told otherwise. Trying JACK when no server runs
// is normal here, so its messages go nowhere.
void ignoreJackMessage(const char*) {}

void silenceJack() {
    static std::once_flag once;
    std::call_once(once, [] {
        jack_set_error_function(ignoreJackMessage);
        jack_set_info_function(ignoreJackMessage);
    });
}

// Creating an ALSA sequencer client where the kernel has no sequencer makes
// both alsa-lib and RtMidi print to stderr before RtMidi throws; skip the
// attempt when the device node is missing (the attempt is still guarded
// where it exists but cannot be opened).
bool alsaSequencerPresent() { return ::access("/dev/snd/seq", F_OK) == 0; }

RtMidi::Api apiOf(MidiSystem system) {
    return system == MidiSystem::Jack ? RtMidi::UNIX_JACK : RtMidi::LINUX_ALSA;
}

std::string currentJackServer() {
    const char* name = std::getenv("JACK_DEFAULT_SERVER");
    return name ? name : "";
}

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
std::unique_ptr<Rt> makeRtMidi(MidiSystem system, const std::string& client) {
    try {
        return std::make_unique<Rt>(apiOf(system), client);
    } catch (const std::exception&) {
        return nullptr;  // this system cannot be opened here
    }
}

template <class Rt>
std::vector<std::string> alsaNames(const std::string& client) {
    auto lister = makeRtMidi<Rt>(MidiSystem::AlsaSequencer, client);
    if (!lister) return {};
    lister->setErrorCallback(&ignoreRtMidiError, nullptr);
    try {
        return portNames(*lister);
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

// ------------------------------------------------------------ JACK session

namespace detail {

// One connection to one JACK server: a small client of our own that hears
// when the server stops, and the two RtMidi objects that list its ports.
//
// RtMidi's JACK ports cannot outlive their server safely: sending fills a
// ring buffer that nobody drains any more, and RtMidi then waits for room
// forever; closing a port, or even a client, of a server that has gone
// reaches into freed memory inside libjack and crashes. Ports therefore ask
// alive() before sending, and nothing of a session is closed once its
// server is gone (the few objects stay behind, unused).
//
// Destroying an RtMidi 5.0 JACK output frees its ring buffer before its
// client stops, while JACK's thread may still be reading that buffer (a
// crash seen about once in a thousand switches). So an output is never
// destroyed right after its port closes: the object, with its client and
// without a port, waits here and serves the next output opened; one is
// only destroyed once it has been idle for longer than any JACK cycle.
class JackSession {
public:
    static std::shared_ptr<JackSession> open(const std::string& clientName, const std::string& server) {
        silenceJack();
        jack_status_t status;
        jack_client_t* watch = jack_client_open((clientName + " watch").c_str(), JackNoStartServer, &status);
        if (!watch) return nullptr;
        std::shared_ptr<JackSession> session(new JackSession(watch, clientName, server));
        jack_on_info_shutdown(watch, &JackSession::onShutdown, session.get());
        // Counting the server's process cycles tells when sent messages have
        // surely left (see waitForCyclesToPass).
        if (jack_set_process_callback(watch, &JackSession::onProcess, session.get()) == 0 &&
            jack_activate(watch) == 0)
            session->counting_ = true;
        return session;
    }

    ~JackSession() {
        if (!alive()) {
            // Closing any client of a server that has gone, even one without
            // ports, can crash inside libjack once another client has tried
            // to reach a server since: everything stays behind, unused.
            (void)inLister_.release();
            (void)outLister_.release();
            for (auto& idle : idleOutputs_) (void)idle.out.release();
            return;
        }
        jack_client_close(watch_);  // no shutdown report after this
        inLister_.reset();
        outLister_.reset();
        std::lock_guard lock(idleMutex_);
        while (!idleOutputs_.empty()) destroyOldestIdle();
    }

    JackSession(const JackSession&) = delete;
    JackSession& operator=(const JackSession&) = delete;

    bool alive() const { return alive_.load(); }
    const std::string& server() const { return server_; }

    // Ports of the server that we can read from (inputs) or write to.
    // Called with the backend's lock held.
    std::vector<std::string> names(bool inputs) {
        if (!alive()) return {};
        try {
            if (inputs) {
                if (!inLister_) inLister_ = makeLister<RtMidiIn>();
                return inLister_ ? portNames(*inLister_) : std::vector<std::string>{};
            }
            if (!outLister_) outLister_ = makeLister<RtMidiOut>();
            return outLister_ ? portNames(*outLister_) : std::vector<std::string>{};
        } catch (const std::exception&) {
            return {};
        }
    }

    // An open port's error function, told once when the server stops.
    int subscribe(const BackendErrorFn& onError) {
        std::lock_guard lock(mutex_);
        int id = nextId_++;
        if (!alive_) {
            if (onError) onError(kErrorCode, kLostText);
        } else if (onError) {
            listeners_.emplace(id, onError);
        }
        return id;
    }

    void unsubscribe(int id) {
        std::lock_guard lock(mutex_);
        listeners_.erase(id);
    }

    // Returns once JACK has run whole process cycles since the call, so that
    // every message an output has taken has also left through its port.
    // RtMidi keeps sent messages in a buffer that its process callback
    // empties once a cycle; closing the port before that strands them, and
    // the next port opened on the same object would carry them to the wrong
    // device. Three periods cover the cycle under way and one whole cycle.
    void waitForCyclesToPass() {
        if (!alive()) return;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        if (counting_) {
            // The cycle under way, then two whole ones: by the time the
            // third starts, the one after the send has run to its end.
            const uint64_t start = cycles_.load(std::memory_order_acquire);
            while (alive() && cycles_.load(std::memory_order_acquire) < start + 3 &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            return;
        }
        const jack_nframes_t start = jack_frame_time(watch_);
        const jack_nframes_t wanted = 3 * jack_get_buffer_size(watch_);
        while (alive() && static_cast<jack_nframes_t>(jack_frame_time(watch_) - start) < wanted &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }

    // An output object whose port is closed, for reuse; nullptr when none.
    // Only an object that last served the same device is taken: should a
    // message still wait in its buffer, it goes late to the device it was
    // meant for, never to another one.
    std::unique_ptr<RtMidiOut> takeIdleOutput(const std::string& destination) {
        std::lock_guard lock(idleMutex_);
        for (auto it = idleOutputs_.rbegin(); it != idleOutputs_.rend(); ++it) {
            if (it->destination != destination) continue;
            auto out = std::move(it->out);
            idleOutputs_.erase(std::next(it).base());
            return out;
        }
        return nullptr;
    }

    // Takes an output object back once its port is closed.
    void keepIdleOutput(std::unique_ptr<RtMidiOut> out, const std::string& destination) {
        out->setErrorCallback(&ignoreRtMidiError, nullptr);
        std::lock_guard lock(idleMutex_);
        idleOutputs_.push_back({std::chrono::steady_clock::now(), destination, std::move(out)});
        while (idleOutputs_.size() > kIdleOutputs) destroyOldestIdle();
    }

private:
    static constexpr const char* kLostText = "MIDI port lost: the JACK server has stopped";
    static constexpr std::size_t kIdleOutputs = 2;
    // Longer than a JACK cycle at any usual setting (4096 frames at 44.1 kHz).
    static constexpr auto kSettle = std::chrono::milliseconds(100);

    void destroyOldestIdle() {
        auto& [since, destination, out] = idleOutputs_.front();
        if (alive())
            std::this_thread::sleep_until(since + kSettle);
        else
            (void)out.release();  // see ~JackSession
        idleOutputs_.erase(idleOutputs_.begin());
    }

    JackSession(jack_client_t* watch, std::string clientName, std::string server)
        : watch_(watch), clientName_(std::move(clientName)), server_(std::move(server)) {}

    template <class Rt>
    std::unique_ptr<Rt> makeLister() {
        auto lister = makeRtMidi<Rt>(MidiSystem::Jack, clientName_ + " list");
        if (lister) lister->setErrorCallback(&ignoreRtMidiError, nullptr);
        return lister;
    }

    // On JACK's process thread.
    static int onProcess(jack_nframes_t, void* self) {
        static_cast<JackSession*>(self)->cycles_.fetch_add(1, std::memory_order_release);
        return 0;
    }

    // On libjack's thread.
    static void onShutdown(jack_status_t, const char*, void* self) {
        auto* session = static_cast<JackSession*>(self);
        std::vector<BackendErrorFn> told;
        {
            std::lock_guard lock(session->mutex_);
            session->alive_ = false;
            for (auto& entry : session->listeners_) told.push_back(entry.second);
            session->listeners_.clear();
        }
        for (auto& fn : told) fn(kErrorCode, kLostText);
    }

    jack_client_t* watch_;
    std::atomic<uint64_t> cycles_{0};
    bool counting_ = false;
    std::string clientName_;
    std::string server_;
    std::atomic<bool> alive_{true};
    std::mutex mutex_;
    std::map<int, BackendErrorFn> listeners_;
    int nextId_ = 0;
    std::unique_ptr<RtMidiIn> inLister_;
    std::unique_ptr<RtMidiOut> outLister_;
    std::mutex idleMutex_;
    struct IdleOutput {
        std::chrono::steady_clock::time_point since;
        std::string destination;  // the port it was last connected to
        std::unique_ptr<RtMidiOut> out;
    };
    std::vector<IdleOutput> idleOutputs_;
};

} // namespace detail

using detail::JackSession;

// ------------------------------------------------------------------ ports

namespace {

// One RtMidi object connected to one port, with its error sink and, for
// JACK, the session it lives in. The object is closed on destruction,
// unless its JACK server has gone.
template <class Rt>
class RtPort {
public:
    RtPort(std::shared_ptr<JackSession> session, const char* source, BackendErrorFn onError)
        : session_(std::move(session)), sink_(source, std::move(onError)) {}

    ~RtPort() {
        if (subscribed_) session_->unsubscribe(listenerId_);
        close();
    }

    RtPort(const RtPort&) = delete;
    RtPort& operator=(const RtPort&) = delete;

    // Creates the RtMidi object and finds the port. False when the system
    // cannot be opened or has no port of that name.
    bool find(MidiSystem system, const std::string& client, const std::string& name, unsigned& index) {
        destination_ = name;
        if constexpr (std::is_same_v<Rt, RtMidiOut>)
            if (session_) midi_ = session_->takeIdleOutput(name);
        if (!midi_) midi_ = makeRtMidi<Rt>(system, client);
        if (!midi_) return false;
        midi_->setErrorCallback(&ErrorSink::report, &sink_);
        int found = sink_.call([&] { return portIndex(*midi_, name); });
        if (found < 0) {
            close();
            return false;
        }
        index = static_cast<unsigned>(found);
        return true;
    }

    // Opens our port and connects it to port `index` of the list.
    void open(unsigned index, const std::string& portName) {
        sink_.call([&] { midi_->openPort(index, portName); });
        // JACK puts a new connection into its graph at a cycle boundary: a
        // message sent before then would leave through an unconnected port.
        if constexpr (std::is_same_v<Rt, RtMidiOut>)
            if (session_) session_->waitForCyclesToPass();
        if (session_) {
            listenerId_ = session_->subscribe(sink_.onError());
            subscribed_ = true;
        }
    }

    void close() {
        if (!midi_) return;
        if (alive()) {
            if constexpr (std::is_same_v<Rt, RtMidiOut>) {
                if (session_) {
                    // Lets JACK take what was sent, then unregisters the
                    // port; the object goes to the session.
                    session_->waitForCyclesToPass();
                    midi_->closePort();
                    session_->keepIdleOutput(std::move(midi_), destination_);
                    return;
                }
            }
            midi_.reset();
            return;
        }
        // The JACK server has gone: closing would touch its freed memory.
        // The object stays behind, silent and unused.
        midi_->setErrorCallback(&ignoreRtMidiError, nullptr);
        if constexpr (std::is_same_v<Rt, RtMidiIn>) midi_->cancelCallback();
        (void)midi_.release();
    }

    bool alive() const { return !session_ || session_->alive(); }
    Rt& midi() { return *midi_; }
    ErrorSink& sink() { return sink_; }

private:
    std::shared_ptr<JackSession> session_;
    ErrorSink sink_;
    std::unique_ptr<Rt> midi_;
    int listenerId_ = 0;
    bool subscribed_ = false;
    std::string destination_;
};

class RtInput : public BackendInput {
public:
    RtInput(std::shared_ptr<JackSession> session, ReceiveFn onReceive, BackendErrorFn onError)
        : onReceive_(std::move(onReceive)), port_(std::move(session), kInputSource, std::move(onError)) {}

    ~RtInput() override { port_.close(); }  // no receive calls after this

    bool open(MidiSystem system, const std::string& client, const std::string& portName, const std::string& name) {
        unsigned index = 0;
        if (!port_.find(system, client, name, index)) return false;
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
            if (input->onReceive_) input->onReceive_(Bytes(message->begin(), message->end()));
        } catch (...) {
            // Nothing may unwind into RtMidi's thread.
        }
    }

    ReceiveFn onReceive_;
    RtPort<RtMidiIn> port_;
};

class RtOutput : public BackendOutput {
public:
    RtOutput(std::shared_ptr<JackSession> session, BackendErrorFn onError)
        : port_(std::move(session), kOutputSource, std::move(onError)) {}

    bool open(MidiSystem system, const std::string& client, const std::string& portName, const std::string& name) {
        unsigned index = 0;
        if (!port_.find(system, client, name, index)) return false;
        port_.open(index, portName);
        return true;
    }

    void send(const Bytes& message) override {
        if (message.empty()) return;
        if (!port_.alive()) return;  // the JACK server has gone: the message is lost
        port_.sink().call([&] {
            port_.midi().sendMessage(reinterpret_cast<const unsigned char*>(message.data()), message.size());
        });
    }

private:
    RtPort<RtMidiOut> port_;
};

} // namespace

// --------------------------------------------------------------- backend

RtMidiBackend::RtMidiBackend(std::string clientName, std::vector<MidiSystem> systems)
    : clientName_(std::move(clientName)), systems_(std::move(systems)) {
    silenceJack();
}

RtMidiBackend::~RtMidiBackend() = default;

bool RtMidiBackend::isOwnPort(const std::string& portName) const {
    std::string client = portName.substr(0, portName.find(':'));
    if (client == clientName_) return true;
    // JACK renames a second client of the same name "name-01", "name-02"...
    std::string prefix = clientName_ + "-";
    if (client.size() <= prefix.size() || client.compare(0, prefix.size(), prefix) != 0) return false;
    return std::all_of(client.begin() + static_cast<std::ptrdiff_t>(prefix.size()), client.end(),
                       [](unsigned char c) { return std::isdigit(c) != 0; });
}

std::shared_ptr<JackSession> RtMidiBackend::jackSession() {
    std::string server = currentJackServer();
    if (jack_ && jack_->alive() && jack_->server() == server) return jack_;
    jack_.reset();  // ports still open on it keep it
    jack_ = JackSession::open(clientName_, server);
    return jack_;
}

std::vector<std::string> RtMidiBackend::names(bool inputs) {
    std::vector<std::string> all;
    for (MidiSystem system : systems_) {
        std::vector<std::string> part;
        if (system == MidiSystem::Jack) {
            if (auto session = jackSession()) part = session->names(inputs);
        } else if (alsaSequencerPresent()) {
            part = inputs ? alsaNames<RtMidiIn>(clientName_) : alsaNames<RtMidiOut>(clientName_);
        }
        for (auto& name : part)
            if (!isOwnPort(name)) all.push_back(std::move(name));
    }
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

namespace {
// Opens port `name` on the first system that can be opened and has it;
// nullptr when none does. `make` builds the port object for a system.
template <class Port, class Make>
std::unique_ptr<Port> OpenOnFirstSystem(const std::vector<MidiSystem>& systems,
                                        const std::function<std::shared_ptr<JackSession>()>& jack,
                                        const std::string& client, const std::string& ourPort,
                                        const std::string& name, Make make) {
    for (MidiSystem system : systems) {
        std::shared_ptr<JackSession> session;
        if (system == MidiSystem::Jack) {
            session = jack();
            if (!session) continue;
        } else if (!alsaSequencerPresent()) {
            continue;
        }
        std::unique_ptr<Port> port = make(std::move(session));
        if (port->open(system, client, ourPort, name)) return port;
    }
    return nullptr;
}
} // namespace

std::unique_ptr<BackendInput> RtMidiBackend::openInput(const std::string& name, ReceiveFn onReceive,
                                                       BackendErrorFn onError) {
    std::lock_guard lock(mutex_);
    if (!isOwnPort(name)) {
        auto port = OpenOnFirstSystem<RtInput>(
            systems_, [this] { return jackSession(); }, clientName_, inputPortName(), name,
            [&](std::shared_ptr<JackSession> session) {
                return std::make_unique<RtInput>(std::move(session), onReceive, onError);
            });
        if (port) return port;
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
        auto port = OpenOnFirstSystem<RtOutput>(
            systems_, [this] { return jackSession(); }, clientName_, outputPortName(), target,
            [&](std::shared_ptr<JackSession> session) {
                return std::make_unique<RtOutput>(std::move(session), onError);
            });
        if (port) return port;
    }
    throw RunTimeError(kErrorCode, "MIDI output port not found: " + target, kOutputSource);
}

} // namespace vt::midi
