#include "midi/jack/JackBackend.h"

#include <algorithm>
#include <map>

#include "app/RunTimeError.h"
#include "midi/jack/JackMidiClient.h"

namespace vt::midi {

namespace {
// JACK has no error numbers worth showing; failures carry this one.
constexpr int kErrorCode = 1;
constexpr const char* kInputSource = "MIDIInput";
constexpr const char* kOutputSource = "MIDIOutput";
} // namespace

// One client on one run of a server, with the connections its open ports
// made and their error functions. Ports keep their session: once its server
// has gone, a new session serves new ports while the old ones stay harmless.
struct JackBackend::Session {
    std::unique_ptr<JackMidiClient> client;

    // Open ports' error functions with the far port each uses, told once:
    // when that port goes, or when the server stops.
    struct Listener {
        std::string port;
        BackendErrorFn fn;
    };
    std::mutex listenMutex;
    std::map<int, Listener> listeners;
    int nextListener = 0;
    bool lost = false;

    // Connections in use by open ports, per far port and our port.
    struct Use {
        int ports = 0;
        bool ours = false;  // made by us, so ours to drop
    };
    enum class Link { In, Control, Out };  // source -> "MIDI in", -> "Control in", "MIDI out" -> destination
    std::mutex useMutex;
    std::map<std::string, Use> uses[3];

    int listen(const std::string& port, const BackendErrorFn& onError) {
        std::unique_lock lock(listenMutex);
        const int id = nextListener++;
        if (!onError) return id;
        if (lost) {
            lock.unlock();
            onError(kErrorCode, kServerLost);
        } else {
            listeners.emplace(id, Listener{port, onError});
        }
        return id;
    }

    void unlisten(int id) {
        std::lock_guard lock(listenMutex);
        listeners.erase(id);
    }

    // On libjack's thread.
    void lose() {
        std::map<int, Listener> told;
        {
            std::lock_guard lock(listenMutex);
            lost = true;
            told.swap(listeners);
        }
        for (auto& [id, l] : told) l.fn(kErrorCode, kServerLost);
    }

    // On libjack's thread: a far port has gone (its client closed). The open
    // ports that used it hear of it once; what they send meanwhile is lost.
    void portGone(const std::string& port) {
        std::vector<BackendErrorFn> told;
        {
            std::lock_guard lock(listenMutex);
            for (auto it = listeners.begin(); it != listeners.end();) {
                if (it->second.port == port) {
                    told.push_back(std::move(it->second.fn));
                    it = listeners.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& fn : told) fn(kErrorCode, "MIDI port lost: " + port + " has gone");
    }

    static JackMidiClient::Input input(Link link) {
        return link == Link::Control ? JackMidiClient::Input::Control : JackMidiClient::Input::Midi;
    }

    // Connects our port with `port`, unless it is connected already (by an
    // open port, or from outside); true when a new connection was made.
    // Throws when it cannot be made.
    bool use(Link link, const std::string& port) {
        std::lock_guard lock(useMutex);
        const bool output = link == Link::Out;
        // An open port's connection may have gone with the far client, so
        // it is asked for again in any case.
        const auto result = output ? client->connectTo(port) : client->connectFrom(port, input(link));
        if (result == JackMidiClient::Connection::Failed)
            throw RunTimeError(kErrorCode, "MIDI port cannot be connected: " + port,
                               output ? kOutputSource : kInputSource);
        const bool made = result == JackMidiClient::Connection::Made;
        Use& use = uses[static_cast<int>(link)][port];
        ++use.ports;
        use.ours = use.ours || made;
        return made;
    }

    // The open port that used `port` is gone: drops the connection once no
    // open port uses it, if we made it. What was sent leaves first.
    void release(Link link, const std::string& port) {
        bool drop = false;
        {
            std::lock_guard lock(useMutex);
            auto& used = uses[static_cast<int>(link)];
            auto it = used.find(port);
            if (it == used.end() || --it->second.ports > 0) return;
            drop = it->second.ours;
            used.erase(it);
        }
        if (!drop || !client->alive()) return;
        // What was sent is read before the graph changes: a recorder whose
        // output is connected to our input reads ours a cycle late, and once
        // that connection goes it no longer waits for our cycle; the message
        // would be cleared before it read it.
        client->waitUntilSent();
        if (link == Link::Out)
            client->disconnectTo(port);
        else
            client->disconnectFrom(port, input(link));
    }
};

namespace {

using Session = JackBackend::Session;

// Every event that reaches "MIDI in" (or "Control in"), from whichever
// connection, goes to the input of that port opened last. A controllers'
// input without a far port connects nothing.
class JackInput : public BackendInput, private JackMidiReceiver {
public:
    JackInput(std::shared_ptr<Session> session, Session::Link link, std::string port, ReceiveFn onReceive,
              const BackendErrorFn& onError)
        : session_(std::move(session)), link_(link), port_(std::move(port)), onReceive_(std::move(onReceive)) {
        // Room for the longest message an input takes and one byte more,
        // so receiving never allocates on JACK's thread.
        message_.reserve(kLongestInputMessage + 1);
        if (!port_.empty()) session_->use(link_, port_);
        if (link_ == Session::Link::Control)
            session_->client->setControlReceiver(this);
        else
            session_->client->setReceiver(this);
        listener_ = session_->listen(port_, onError);
    }

    ~JackInput() override {
        session_->unlisten(listener_);
        // No receive calls after this.
        if (link_ == Session::Link::Control)
            session_->client->removeControlReceiver(this);
        else
            session_->client->removeReceiver(this);
        if (!port_.empty()) session_->release(link_, port_);
    }

    bool receivesInRealtime() const override { return true; }

private:
    // On JACK's realtime thread.
    void receive(const unsigned char* data, std::size_t size, uint32_t frameTime) noexcept override {
        try {
            // A longer message is handed on cut to one byte over the limit,
            // which the input drops and counts.
            message_.assign(reinterpret_cast<const char*>(data), std::min(size, kLongestInputMessage + 1));
            onReceive_(message_, frameTime);
        } catch (...) {
            // Nothing may unwind into JACK's thread: the message is lost.
        }
    }

    std::shared_ptr<Session> session_;
    Session::Link link_;
    std::string port_;
    ReceiveFn onReceive_;
    Bytes message_;
    int listener_ = 0;
};

class JackOutput : public BackendOutput {
public:
    JackOutput(std::shared_ptr<Session> session, std::string port, const BackendErrorFn& onError)
        : session_(std::move(session)), client_(*session_->client), port_(std::move(port)) {
        // JACK puts a new connection into its graph at a cycle boundary: a
        // message sent before then would leave through an unconnected port.
        if (session_->use(Session::Link::Out, port_)) session_->client->waitForLink(port_, true);
        listener_ = session_->listen(port_, onError);
    }

    ~JackOutput() override {
        session_->unlisten(listener_);
        session_->release(Session::Link::Out, port_);
    }

    void send(const Bytes& message) override { check(message, client_.send(data(message), message.size())); }

    void sendAt(const Bytes& message, FrameTime frame) override {
        if (frame == kNoFrameTime) return send(message);
        check(message, client_.sendAt(data(message), message.size(), static_cast<uint32_t>(frame)));
    }

private:
    static const unsigned char* data(const Bytes& message) {
        return reinterpret_cast<const unsigned char*>(message.data());
    }
    static void check(const Bytes& message, JackMidiClient::SendResult result) {
        switch (result) {
        case JackMidiClient::SendResult::Queued:
        case JackMidiClient::SendResult::ServerGone:  // already reported: the message is lost
            return;
        case JackMidiClient::SendResult::TooLong:
            throw RunTimeError(kErrorCode,
                               "MIDI message too long for JACK: " + std::to_string(message.size()) + " bytes",
                               kOutputSource);
        case JackMidiClient::SendResult::BufferFull:
            throw RunTimeError(kErrorCode, "MIDI output buffer full: JACK takes no messages", kOutputSource);
        }
    }

    std::shared_ptr<Session> session_;
    JackMidiClient& client_;  // the session's
    std::string port_;
    int listener_ = 0;
};

} // namespace

JackBackend::JackBackend(std::string clientName) : name_(std::move(clientName)) {
    std::lock_guard lock(mutex_);
    session();  // the ports exist from the start
}

JackBackend::~JackBackend() = default;

std::shared_ptr<JackBackend::Session> JackBackend::session() {
    if (session_ && session_->client->alive()) return session_;
    session_.reset();  // ports still open on it keep it
    auto session = std::make_shared<Session>();
    std::weak_ptr<Session> weak = session;
    JackMidiClient::Options options;
    options.clientName = name_;
    options.inPort = kInPort;
    options.outPort = kOutPort;
    options.controlPort = kControlPort;
    options.onShutdown = [weak](const std::string&) {
        if (auto s = weak.lock()) s->lose();
    };
    options.onPortGone = [weak](const std::string& port) {
        if (auto s = weak.lock()) s->portGone(port);
    };
    session->client = JackMidiClient::open(std::move(options));
    if (!session->client) return nullptr;
    session_ = std::move(session);
    return session_;
}

std::string JackBackend::clientName() {
    std::lock_guard lock(mutex_);
    return session_ && session_->client->alive() ? session_->client->clientName() : std::string();
}

std::shared_ptr<const JackMidiClient> JackBackend::client() {
    std::lock_guard lock(mutex_);
    if (!session_ || !session_->client->alive()) return nullptr;
    return std::shared_ptr<const JackMidiClient>(session_, session_->client.get());
}

bool JackBackend::cycleCounts(CycleCounts& counts) {
    auto c = client();
    if (!c) return false;
    const JackCycleLog& log = c->cycleLog();
    counts = {log.cyclesRun(), log.cyclesMissed(), log.cyclesRunTwice(), c->cycleFrames(), c->lateCount()};
    return true;
}

std::vector<std::string> JackBackend::inputNames() {
    std::lock_guard lock(mutex_);
    auto s = session();
    return s ? s->client->sources() : std::vector<std::string>{};
}

std::vector<std::string> JackBackend::outputNames() {
    std::lock_guard lock(mutex_);
    auto s = session();
    return s ? s->client->destinations() : std::vector<std::string>{};
}

std::string JackBackend::defaultOutputName() {
    auto outputs = outputNames();
    return outputs.empty() ? kNoDefaultOutput : outputs.front();
}

std::unique_ptr<BackendInput> JackBackend::openInput(const std::string& name, ReceiveFn onReceive,
                                                     BackendErrorFn onError) {
    std::lock_guard lock(mutex_);
    auto s = session();
    if (!s || !s->client->isSource(name))
        throw RunTimeError(kErrorCode, "MIDI input port not found: " + name, kInputSource);
    return std::make_unique<JackInput>(std::move(s), Session::Link::In, name, std::move(onReceive), onError);
}

std::unique_ptr<BackendInput> JackBackend::openControlInput(const std::string& name, ReceiveFn onReceive,
                                                            BackendErrorFn onError) {
    std::lock_guard lock(mutex_);
    auto s = session();
    if (!s) throw RunTimeError(kErrorCode, "No JACK server for the controllers' input", kInputSource);
    if (!name.empty() && !s->client->isSource(name))
        throw RunTimeError(kErrorCode, "MIDI input port not found: " + name, kInputSource);
    return std::make_unique<JackInput>(std::move(s), Session::Link::Control, name, std::move(onReceive), onError);
}

std::unique_ptr<BackendOutput> JackBackend::openOutput(const std::string& name, BackendErrorFn onError) {
    std::lock_guard lock(mutex_);
    auto s = session();
    std::string target = name;
    if (target.empty()) {
        auto outputs = s ? s->client->destinations() : std::vector<std::string>{};
        if (outputs.empty()) throw RunTimeError(kErrorCode, "No MIDI output port", kOutputSource);
        target = outputs.front();
    }
    if (!s || !s->client->isDestination(target))
        throw RunTimeError(kErrorCode, "MIDI output port not found: " + target, kOutputSource);
    return std::make_unique<JackOutput>(std::move(s), target, onError);
}

} // namespace vt::midi
