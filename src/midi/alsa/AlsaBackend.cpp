#include "midi/alsa/AlsaBackend.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "app/RunTimeError.h"
#include "midi/PortListeners.h"

namespace vt::midi {

namespace {
// The sequencer has no error numbers worth showing; failures carry this one.
constexpr int kErrorCode = 1;
constexpr const char* kInputSource = "MIDIInput";
constexpr const char* kOutputSource = "MIDIOutput";

// The kernel's loopback client: it only echoes what it is sent.
bool isLoopback(const SeqPort& port) { return port.kernelClient && port.clientName == "Midi Through"; }

std::string addressText(SeqAddress a) { return std::to_string(a.client) + ":" + std::to_string(a.port); }

using AddressKey = std::pair<int, int>;
AddressKey key(SeqAddress a) { return {a.client, a.port}; }
} // namespace

std::vector<NamedSeqPort> NameSeqPorts(const std::vector<SeqPort>& ports) {
    std::vector<const SeqPort*> ordered;
    for (const auto& p : ports)
        if (!isLoopback(p)) ordered.push_back(&p);
    for (const auto& p : ports)
        if (isLoopback(p)) ordered.push_back(&p);
    std::vector<NamedSeqPort> named;
    for (const SeqPort* p : ordered) {
        std::string name = p->clientName + ":" + p->portName;
        const bool taken = std::any_of(named.begin(), named.end(), [&](const NamedSeqPort& n) {
            return n.name == name;
        });
        if (taken) name += " (" + addressText(p->address) + ")";
        named.push_back({std::move(name), p->address});
    }
    return named;
}

// Our client, with the subscriptions its open ports use and their error
// and loss functions.
struct AlsaBackend::Session {
    // Open ports' error functions with the far port each uses, told once,
    // when that port goes; outputs' loss functions, told of each message
    // the sequencer refused, by the number the port sends under.
    PortListeners<SeqAddress> listeners;

    // Subscriptions in use by open ports, per far port and our port.
    struct Use {
        int ports = 0;
        bool ours = false;  // made by us, so ours to drop
    };
    enum class Link { In, Control, Out };  // source -> "MIDI in", -> "Control in", "MIDI out" -> destination
    std::mutex useMutex;
    std::map<AddressKey, Use> uses[3];

    static AlsaSeqClient::Input input(Link link) {
        return link == Link::Control ? AlsaSeqClient::Input::Control : AlsaSeqClient::Input::Midi;
    }

    // Last: it goes first, and its thread (which calls portGone) with it.
    std::unique_ptr<AlsaSeqClient> client;

    // On the client's thread: a far port (or with port -1 a whole client)
    // has gone. Its subscriptions went with it, so whatever subscribes the
    // port when it comes back is not ours to drop. The open ports that
    // used it hear of it once.
    void portGone(SeqAddress gone) {
        auto matches = [gone](SeqAddress p) { return p.client == gone.client && (gone.port < 0 || p.port == gone.port); };
        {
            std::lock_guard lock(useMutex);
            for (auto& used : uses)
                for (auto& [port, use] : used)
                    if (matches({port.first, port.second})) use.ours = false;
        }
        listeners.tellGone(matches, kErrorCode);
    }

    // On the client's thread: the sequencer refused a message that the
    // open output `sender` sent.
    void refused(uint32_t sender, std::size_t size, int error) {
        listeners.tellLoss(static_cast<int>(sender), size, kErrorCode,
                           "MIDI message not delivered: the ALSA sequencer refused it (" +
                               std::string(std::strerror(-error)) + ")");
    }

    // Subscribes our port to `port`, unless that is subscribed already (by
    // an open port, or from outside); true when a new subscription was
    // made. Throws when it cannot be made.
    bool use(Link link, SeqAddress port, const std::string& name) {
        std::lock_guard lock(useMutex);
        const bool output = link == Link::Out;
        // An open port's subscription may have gone with the far client, so
        // it is asked for again in any case.
        const auto result = output ? client->connectTo(port) : client->connectFrom(port, input(link));
        if (result == AlsaSeqClient::Connection::Failed)
            throw RunTimeError(kErrorCode, "MIDI port cannot be connected: " + name,
                               output ? kOutputSource : kInputSource);
        const bool made = result == AlsaSeqClient::Connection::Made;
        Use& use = uses[static_cast<int>(link)][key(port)];
        ++use.ports;
        use.ours = use.ours || made;
        return made;
    }

    // The open port that used `port` is gone: drops the subscription once
    // no open port uses it, if we made it. An output's messages leave first.
    void release(Link link, SeqAddress port) {
        bool drop = false;
        {
            std::lock_guard lock(useMutex);
            auto& used = uses[static_cast<int>(link)];
            auto it = used.find(key(port));
            if (it == used.end() || --it->second.ports > 0) return;
            drop = it->second.ours;
            used.erase(it);
        }
        if (!drop) return;
        if (link == Link::Out) {
            client->waitUntilSent();
            client->disconnectTo(port);
        } else {
            client->disconnectFrom(port, input(link));
        }
    }
};

namespace {

using Session = AlsaBackend::Session;

// Every message that reaches "MIDI in" (or "Control in"), from whichever
// subscription, goes to the input of that port opened last. A controllers'
// input without a far port (name empty) subscribes nothing.
class AlsaInput : public BackendInput, private AlsaSeqReceiver {
public:
    AlsaInput(std::shared_ptr<Session> session, Session::Link link, NamedSeqPort port, ReceiveFn onReceive,
              const BackendErrorFn& onError)
        : session_(std::move(session)), link_(link), port_(std::move(port)), onReceive_(std::move(onReceive)) {
        // Room for any usual System Exclusive message, so receiving does not
        // allocate.
        message_.reserve(4096);
        if (!port_.name.empty()) session_->use(link_, port_.address, port_.name);
        listener_ = session_->listeners.add(port_.address, port_.name, onError);
        if (link_ == Session::Link::Control)
            session_->client->setControlReceiver(this);
        else
            session_->client->setReceiver(this);
    }

    ~AlsaInput() override {
        session_->listeners.remove(listener_);
        // No receive calls after this.
        if (link_ == Session::Link::Control)
            session_->client->removeControlReceiver(this);
        else
            session_->client->removeReceiver(this);
        if (!port_.name.empty()) session_->release(link_, port_.address);
    }

    // Messages come on the client's thread, which must not wait for the
    // window's locks: the window is woken as for JACK.
    bool receivesInRealtime() const override { return true; }

    void reportLosses(BackendLossFn fn) override { session_->listeners.setLossFn(listener_, std::move(fn)); }

private:
    // Whatever reaches our inputs was dropped for a while: told to each
    // input open at the time.
    void overrun() noexcept override {
        try {
            session_->listeners.tellLoss(listener_, 0, kErrorCode,
                                         "MIDI input overrun: the ALSA sequencer dropped messages before they were read");
        } catch (...) {
            // Nothing may unwind into the client's thread.
        }
    }

    void receive(const unsigned char* data, std::size_t size) noexcept override {
        try {
            message_.assign(reinterpret_cast<const char*>(data), size);
            onReceive_(message_, kNoFrameTime);
        } catch (...) {
            // Nothing may unwind into the client's thread: the message is lost.
        }
    }

    std::shared_ptr<Session> session_;
    Session::Link link_;
    NamedSeqPort port_;
    ReceiveFn onReceive_;
    Bytes message_;
    int listener_ = 0;
};

class AlsaOutput : public BackendOutput {
public:
    AlsaOutput(std::shared_ptr<Session> session, NamedSeqPort port, const BackendErrorFn& onError)
        : session_(std::move(session)), client_(*session_->client), port_(std::move(port)) {
        session_->use(Session::Link::Out, port_.address, port_.name);
        listener_ = session_->listeners.add(port_.address, port_.name, onError);
    }

    ~AlsaOutput() override {
        // What was sent leaves, or is refused and told, before the loss
        // function goes.
        session_->release(Session::Link::Out, port_.address);
        client_.waitUntilSent();
        session_->listeners.remove(listener_);
    }

    // Its messages go under its listener's number, which the sequencer's
    // refusals come back with.
    void reportLosses(BackendLossFn fn) override { session_->listeners.setLossFn(listener_, std::move(fn)); }

    void send(const Bytes& message) override {
        switch (client_.send(reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                             static_cast<uint32_t>(listener_))) {
        case AlsaSeqClient::SendResult::Queued: return;
        case AlsaSeqClient::SendResult::TooLong:
            throw RunTimeError(kErrorCode,
                               "MIDI message too long for the ALSA sequencer: " + std::to_string(message.size()) +
                                   " bytes",
                               kOutputSource);
        case AlsaSeqClient::SendResult::BufferFull:
            throw RunTimeError(kErrorCode, "MIDI output buffer full: the ALSA sequencer takes no messages",
                               kOutputSource);
        }
    }

private:
    std::shared_ptr<Session> session_;
    AlsaSeqClient& client_;  // the session's
    NamedSeqPort port_;
    int listener_ = 0;
};

bool find(const std::vector<NamedSeqPort>& ports, const std::string& name, NamedSeqPort& found) {
    for (const auto& p : ports)
        if (p.name == name) {
            found = p;
            return true;
        }
    return false;
}

std::vector<std::string> names(const std::vector<NamedSeqPort>& ports) {
    std::vector<std::string> all;
    for (const auto& p : ports) all.push_back(p.name);
    return all;
}

} // namespace

AlsaBackend::AlsaBackend(std::string clientName) : name_(std::move(clientName)) {
    std::lock_guard lock(mutex_);
    session();  // the ports exist from the start
}

AlsaBackend::~AlsaBackend() = default;

// Made once; where the sequencer is missing, tried again at each listing or
// opening.
std::shared_ptr<AlsaBackend::Session> AlsaBackend::session() {
    if (session_) return session_;
    auto session = std::make_shared<Session>();
    Session* s = session.get();  // outlives its client's thread (see Session)
    AlsaSeqClient::Options options;
    options.clientName = name_;
    options.inPort = kInPort;
    options.outPort = kOutPort;
    options.controlPort = kControlPort;
    options.onPortGone = [s](SeqAddress gone) { s->portGone(gone); };
    options.onRefused = [s](uint32_t sender, std::size_t size, int error) { s->refused(sender, size, error); };
    session->client = AlsaSeqClient::open(std::move(options));
    if (!session->client) return nullptr;
    session_ = std::move(session);
    return session_;
}

int AlsaBackend::clientId() {
    std::lock_guard lock(mutex_);
    return session_ ? session_->client->clientId() : -1;
}

std::vector<std::string> AlsaBackend::inputNames() {
    std::lock_guard lock(mutex_);
    auto s = session();
    return s ? names(NameSeqPorts(s->client->sources())) : std::vector<std::string>{};
}

std::vector<std::string> AlsaBackend::outputNames() {
    std::lock_guard lock(mutex_);
    auto s = session();
    return s ? names(NameSeqPorts(s->client->destinations())) : std::vector<std::string>{};
}

std::string AlsaBackend::defaultOutputName() {
    auto outputs = outputNames();
    return outputs.empty() ? kNoDefaultOutput : outputs.front();
}

std::unique_ptr<BackendInput> AlsaBackend::openInput(const std::string& name, ReceiveFn onReceive,
                                                     BackendErrorFn onError) {
    std::lock_guard lock(mutex_);
    auto s = session();
    NamedSeqPort port;
    if (!s || !find(NameSeqPorts(s->client->sources()), name, port))
        throw RunTimeError(kErrorCode, "MIDI input port not found: " + name, kInputSource);
    return std::make_unique<AlsaInput>(std::move(s), Session::Link::In, std::move(port), std::move(onReceive),
                                       onError);
}

std::unique_ptr<BackendInput> AlsaBackend::openControlInput(const std::string& name, ReceiveFn onReceive,
                                                            BackendErrorFn onError) {
    std::lock_guard lock(mutex_);
    auto s = session();
    if (!s) throw RunTimeError(kErrorCode, "No ALSA sequencer for the controllers' input", kInputSource);
    NamedSeqPort port;
    if (!name.empty() && !find(NameSeqPorts(s->client->sources()), name, port))
        throw RunTimeError(kErrorCode, "MIDI input port not found: " + name, kInputSource);
    return std::make_unique<AlsaInput>(std::move(s), Session::Link::Control, std::move(port), std::move(onReceive),
                                       onError);
}

std::unique_ptr<BackendOutput> AlsaBackend::openOutput(const std::string& name, BackendErrorFn onError) {
    std::lock_guard lock(mutex_);
    auto s = session();
    const auto ports = s ? NameSeqPorts(s->client->destinations()) : std::vector<NamedSeqPort>{};
    NamedSeqPort port;
    if (name.empty()) {
        if (ports.empty()) throw RunTimeError(kErrorCode, "No MIDI output port", kOutputSource);
        port = ports.front();
    } else if (!find(ports, name, port)) {
        throw RunTimeError(kErrorCode, "MIDI output port not found: " + name, kOutputSource);
    }
    return std::make_unique<AlsaOutput>(std::move(s), std::move(port), onError);
}

} // namespace vt::midi
