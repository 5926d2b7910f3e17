#include "midi/jack/JackMidiClient.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <type_traits>

#include "midi/MessageRing.h"
#include "midi/jack/TimedPlacement.h"

namespace vt::midi {

namespace {
void ignoreJackMessage(const char*) {}
} // namespace

void SilenceJack() {
    static std::once_flag once;
    std::call_once(once, [] {
        jack_set_error_function(ignoreJackMessage);
        jack_set_info_function(ignoreJackMessage);
    });
}

// An input port's receiver, and whether the process callback may be using
// it (see setReceiver): both sequentially consistent on purpose.
struct JackMidiClient::Slot {
    std::atomic<JackMidiReceiver*> receiver{nullptr};
    std::atomic<bool> receiving{false};
};

struct JackMidiClient::Core {
    jack_client_t* client = nullptr;
    jack_port_t* in = nullptr;
    jack_port_t* out = nullptr;
    jack_port_t* control = nullptr;  // none when the options name none
    std::unique_ptr<MessageRing> ring;
    std::function<void(const std::string&)> onShutdown;
    std::function<void(const std::string&)> onPortGone;

    std::atomic<bool> alive{true};
    std::atomic<uint64_t> cycles{0};
    std::atomic<uint64_t> dropped{0};
    std::atomic<uint64_t> late{0};  // timed messages that left after their frame
    std::atomic<std::size_t> maxEvent{0};  // room in an empty cycle buffer; 0 before the first cycle
    Slot midi, controls;

    // What became of the messages sent (see sendCounts). The process
    // callback is the only writer of all but `queued`.
    std::atomic<uint64_t> queued{0};
    std::atomic<uint64_t> taken{0};  // written or dropped: the next message's number
    std::atomic<uint64_t> written{0};
    std::atomic<uint32_t> lastWritten{0};  // the cycle the latest message went out in
    struct LogEntry {
        static constexpr uint64_t kNone = ~uint64_t{0};
        std::atomic<uint64_t> number{kNone};  // kNone while the entry changes
        std::atomic<uint32_t> cycleStart{0};
        std::atomic<uint32_t> connections{0};
        std::atomic<uint32_t> checksum{0};
        std::atomic<uint32_t> offset{0};
    };
    std::unique_ptr<LogEntry[]> writeLog = std::make_unique<LogEntry[]>(kWriteLog);
    JackCycleLog cycleLog;
    std::atomic<uint32_t> cycleFrames{0};
    // The process callback's own.
    uint32_t lastOut = 0;  // the cycle the output buffer was last written for
    bool wroteOutBefore = false;

    // Put before each message in the ring: whether it is timed, and its frame.
    struct Stamp {
        uint32_t timed = 0;
        uint32_t frame = 0;
    };

    // On JACK's realtime thread: no locks, no allocation.
    static int process(jack_nframes_t frames, void* arg) {
        auto* c = static_cast<Core*>(arg);
        const jack_nframes_t cycleStart = jack_last_frame_time(c->client);
        c->cycles.fetch_add(1, std::memory_order_acq_rel);
        c->cycleLog.ran(cycleStart, frames);
        c->cycleFrames.store(frames, std::memory_order_relaxed);
        c->deliver(c->in, c->midi, frames, cycleStart);
        // Left unread, the controllers' port costs nothing while none listens.
        if (c->control && c->controls.receiver.load(std::memory_order_relaxed))
            c->deliver(c->control, c->controls, frames, cycleStart);
        c->writeOut(frames, cycleStart);
        return 0;
    }

    static void deliver(jack_port_t* port, Slot& slot, jack_nframes_t frames, jack_nframes_t cycleStart) {
        void* buffer = jack_port_get_buffer(port, frames);
        const uint32_t count = jack_midi_get_event_count(buffer);
        if (count == 0) return;
        slot.receiving.store(true);
        if (JackMidiReceiver* r = slot.receiver.load()) {
            for (uint32_t i = 0; i < count; ++i) {
                jack_midi_event_t event;
                if (jack_midi_event_get(&event, buffer, i) == 0 && event.size > 0)
                    r->receive(event.buffer, event.size, cycleStart + event.time);
            }
        }
        slot.receiving.store(false);
    }

    void writeOut(jack_nframes_t frames, jack_nframes_t cycleStart) {
        // A callback that JACK woke too late, after the next cycle had
        // begun, is called once more in that cycle at once. What the late
        // call wrote may not have been read yet (a peer that reads through
        // a loop may have done so before it): clearing the buffer again
        // would lose it. So the second call leaves the buffer as it is, and
        // what waits goes out in the next cycle.
        if (wroteOutBefore && cycleStart == lastOut) return;
        lastOut = cycleStart;
        wroteOutBefore = true;
        void* buffer = jack_port_get_buffer(out, frames);
        jack_midi_clear_buffer(buffer);
        maxEvent.store(jack_midi_max_event_size(buffer), std::memory_order_relaxed);
        bool wroteAny = false;
        int connections = 0;
        std::size_t length = 0;
        // JACK wants a buffer's events in order of their offsets: each goes
        // at or after the one before, an untimed one right after it.
        uint32_t offset = 0;
        while (ring->peek(length)) {
            Stamp stamp;
            ring->read(&stamp, sizeof stamp);
            const std::size_t size = length - sizeof stamp;
            bool leftLate = false;
            if (stamp.timed) {
                const TimedPlacement place = PlaceTimed(stamp.frame, cycleStart, frames);
                // Its cycle is still ahead: it waits, and what was sent after
                // it waits behind it.
                if (place.kind == TimedPlacement::Kind::Ahead) break;
                leftLate = place.kind == TimedPlacement::Kind::Late;
                if (!leftLate && place.offset > offset) offset = place.offset;
            }
            jack_midi_data_t* event = jack_midi_event_reserve(buffer, offset, size);
            if (!event) {
                if (wroteAny) break;  // this cycle's buffer is full: the rest waits
                // Not even an empty buffer holds it: it can never leave.
                ring->drop();
                dropped.fetch_add(1, std::memory_order_relaxed);
                taken.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            ring->pop(event, sizeof stamp);
            if (leftLate) late.fetch_add(1, std::memory_order_relaxed);
            // In the process callback this reads the graph the cycle runs in.
            if (!wroteAny) connections = jack_port_connected(out);
            wroteAny = true;
            logWrite(cycleStart, static_cast<uint32_t>(connections < 0 ? 0 : connections),
                     Checksum(event, size), offset);
        }
    }

    void logWrite(uint32_t cycleStart, uint32_t connections, uint32_t checksum, uint32_t offset) {
        const uint64_t number = taken.load(std::memory_order_relaxed);
        LogEntry& entry = writeLog[number % kWriteLog];
        entry.number.store(LogEntry::kNone, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        entry.cycleStart.store(cycleStart, std::memory_order_relaxed);
        entry.connections.store(connections, std::memory_order_relaxed);
        entry.checksum.store(checksum, std::memory_order_relaxed);
        entry.offset.store(offset, std::memory_order_relaxed);
        entry.number.store(number, std::memory_order_release);
        lastWritten.store(cycleStart, std::memory_order_relaxed);
        taken.store(number + 1, std::memory_order_release);
        written.fetch_add(1, std::memory_order_relaxed);
    }

    // On libjack's notification thread. A port that goes keeps its name
    // until the callbacks have run.
    static void portRegistration(jack_port_id_t id, int registered, void* arg) {
        auto* c = static_cast<Core*>(arg);
        if (registered || !c->onPortGone || !c->alive.load()) return;
        jack_port_t* port = jack_port_by_id(c->client, id);
        if (!port || jack_port_is_mine(c->client, port)) return;
        const char* name = jack_port_name(port);
        if (name && *name) c->onPortGone(name);
    }

    // On one of libjack's threads, once the server has gone.
    static void shutdown(jack_status_t, const char* reason, void* arg) {
        auto* c = static_cast<Core*>(arg);
        if (!c->alive.exchange(false)) return;
        if (c->onShutdown) c->onShutdown(reason && *reason ? reason : "the JACK server has stopped");
    }
};

std::unique_ptr<JackMidiClient> JackMidiClient::open(Options options, std::string* failure) {
    SilenceJack();
    auto fail = [&](std::string why) {
        if (failure) *failure = std::move(why);
        return nullptr;
    };
    jack_status_t status{};
    jack_client_t* client = jack_client_open(options.clientName.c_str(), JackNoStartServer, &status);
    if (!client) return fail("no JACK server answers");

    auto* core = new Core;
    core->client = client;
    core->onShutdown = std::move(options.onShutdown);
    core->onPortGone = std::move(options.onPortGone);
    core->in = jack_port_register(client, options.inPort.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    core->out = jack_port_register(client, options.outPort.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (!options.controlPort.empty())
        core->control =
            jack_port_register(client, options.controlPort.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    core->ring = std::make_unique<MessageRing>(options.sendBufferBytes);
    // The process callback must never wait for a page to come back.
    ::mlock(core->ring->data(), core->ring->capacity());
    ::mlock(core, sizeof(Core));
    ::mlock(core->writeLog.get(), kWriteLog * sizeof(Core::LogEntry));
    bool ready = core->in && core->out && (core->control || options.controlPort.empty()) &&
                 jack_set_process_callback(client, &Core::process, core) == 0;
    if (ready) {
        jack_on_info_shutdown(client, &Core::shutdown, core);
        ready = jack_set_port_registration_callback(client, &Core::portRegistration, core) == 0 &&
                jack_activate(client) == 0;
    }
    if (!ready) {
        jack_client_close(client);
        delete core;
        return fail("the JACK client's MIDI ports cannot be made");
    }
    return std::unique_ptr<JackMidiClient>(new JackMidiClient(core));
}

JackMidiClient::JackMidiClient(Core* core)
    : core_(core), clientName_(jack_get_client_name(core->client)), inPortName_(jack_port_name(core->in)),
      outPortName_(jack_port_name(core->out)), controlPortName_(core->control ? jack_port_name(core->control) : "") {}

JackMidiClient::~JackMidiClient() {
    if (!core_->alive.load()) return;  // left behind on purpose (see the class comment)
    waitUntilSent(std::chrono::milliseconds(500));
    jack_client_close(core_->client);  // no callback runs after this
    delete core_;
}

bool JackMidiClient::alive() const { return core_->alive.load(); }
uint64_t JackMidiClient::cycles() const { return core_->cycles.load(std::memory_order_acquire); }
uint64_t JackMidiClient::droppedCount() const { return core_->dropped.load(std::memory_order_relaxed); }
uint64_t JackMidiClient::lateCount() const { return core_->late.load(std::memory_order_relaxed); }

std::thread::native_handle_type JackMidiClient::processThread() const {
    static_assert(std::is_same_v<std::thread::native_handle_type, jack_native_thread_t>);
    return jack_client_thread_id(core_->client);
}

JackMidiClient::SendCounts JackMidiClient::sendCounts() const {
    SendCounts counts;
    counts.queued = core_->queued.load(std::memory_order_relaxed);
    counts.written = core_->written.load(std::memory_order_relaxed);
    counts.dropped = core_->dropped.load(std::memory_order_relaxed);
    return counts;
}

std::optional<JackMidiClient::Written> JackMidiClient::written(uint64_t number) const {
    // The process callback may be writing this entry anew: the number read
    // before and after the fields tells whether they belong to it.
    const Core::LogEntry& entry = core_->writeLog[number % kWriteLog];
    if (entry.number.load(std::memory_order_acquire) != number) return std::nullopt;
    Written w;
    w.cycleStart = entry.cycleStart.load(std::memory_order_relaxed);
    w.connections = entry.connections.load(std::memory_order_relaxed);
    w.checksum = entry.checksum.load(std::memory_order_relaxed);
    w.offset = entry.offset.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (entry.number.load(std::memory_order_relaxed) != number) return std::nullopt;
    return w;
}

uint32_t JackMidiClient::Checksum(const unsigned char* data, std::size_t size) {
    uint32_t hash = 2166136261u;  // FNV-1a
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
    return hash;
}

const JackCycleLog& JackMidiClient::cycleLog() const { return core_->cycleLog; }
uint32_t JackMidiClient::cycleFrames() const { return core_->cycleFrames.load(std::memory_order_relaxed); }

std::vector<std::string> JackMidiClient::ports(unsigned long flags) const {
    std::vector<std::string> names;
    if (!alive()) return names;
    const char** found = jack_get_ports(core_->client, nullptr, JACK_DEFAULT_MIDI_TYPE, flags);
    if (!found) return names;
    const std::string ours = clientName_ + ":";
    for (const char** p = found; *p; ++p)
        if (std::strncmp(*p, ours.c_str(), ours.size()) != 0) names.emplace_back(*p);
    jack_free(found);
    return names;
}

std::vector<std::string> JackMidiClient::sources() const { return ports(JackPortIsOutput); }
std::vector<std::string> JackMidiClient::destinations() const { return ports(JackPortIsInput); }

bool JackMidiClient::isPort(const std::string& port, unsigned long flags) const {
    if (!alive()) return false;
    jack_port_t* p = jack_port_by_name(core_->client, port.c_str());
    return p && (jack_port_flags(p) & flags) && !jack_port_is_mine(core_->client, p) &&
           std::strcmp(jack_port_type(p), JACK_DEFAULT_MIDI_TYPE) == 0;
}

bool JackMidiClient::isSource(const std::string& port) const { return isPort(port, JackPortIsOutput); }
bool JackMidiClient::isDestination(const std::string& port) const { return isPort(port, JackPortIsInput); }

JackMidiClient::Connection JackMidiClient::connect(const std::string& from, const std::string& to) {
    if (!alive()) return Connection::Failed;
    const int result = jack_connect(core_->client, from.c_str(), to.c_str());
    if (result == 0) return Connection::Made;
    return result == EEXIST ? Connection::AlreadyThere : Connection::Failed;
}

JackMidiClient::Connection JackMidiClient::connectFrom(const std::string& source, Input to) {
    const std::string& ours = to == Input::Control ? controlPortName_ : inPortName_;
    if (ours.empty()) return Connection::Failed;
    return connect(source, ours);
}

JackMidiClient::Connection JackMidiClient::connectTo(const std::string& destination) {
    return connect(outPortName(), destination);
}

void JackMidiClient::disconnectFrom(const std::string& source, Input from) {
    jack_port_t* ours = from == Input::Control ? core_->control : core_->in;
    if (ours && alive() && jack_disconnect(core_->client, source.c_str(), jack_port_name(ours)) == 0)
        waitUntilLinked([&] { return jack_port_connected_to(ours, source.c_str()) != 0; }, false,
                        std::chrono::seconds(1));
}

void JackMidiClient::disconnectTo(const std::string& destination) {
    if (alive() && jack_disconnect(core_->client, outPortName_.c_str(), destination.c_str()) == 0)
        waitForLink(destination, false);
}

JackMidiClient::SendResult JackMidiClient::send(const unsigned char* data, std::size_t size) {
    return queue(data, size, Core::Stamp{});
}

JackMidiClient::SendResult JackMidiClient::sendAt(const unsigned char* data, std::size_t size, uint32_t frame) {
    return queue(data, size, Core::Stamp{1, frame});
}

template <class Stamp>
JackMidiClient::SendResult JackMidiClient::queue(const unsigned char* data, std::size_t size, const Stamp& stamp) {
    if (!alive()) return SendResult::ServerGone;
    if (size == 0) return SendResult::Queued;
    const std::size_t maxEvent = core_->maxEvent.load(std::memory_order_relaxed);
    if (maxEvent && size > maxEvent) return SendResult::TooLong;
    switch (core_->ring->push(&stamp, sizeof stamp, data, size)) {
    case MessageRing::Push::Done:
        core_->queued.fetch_add(1, std::memory_order_relaxed);
        return SendResult::Queued;
    case MessageRing::Push::TooLong: return SendResult::TooLong;
    case MessageRing::Push::Full: break;
    }
    return SendResult::BufferFull;
}

template <class Done>
void JackMidiClient::waitFor(std::chrono::milliseconds limit, Done done) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (alive() && !done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

void JackMidiClient::waitForLink(const std::string& port, bool linked, std::chrono::milliseconds limit) {
    // jack_port_connected_to reads the graph that JACK runs now, not the
    // one it will switch to.
    waitUntilLinked(
        [&] {
            return jack_port_connected_to(core_->out, port.c_str()) != 0 ||
                   jack_port_connected_to(core_->in, port.c_str()) != 0 ||
                   (core_->control && jack_port_connected_to(core_->control, port.c_str()) != 0);
        },
        linked, limit);
}

template <class IsLinked>
void JackMidiClient::waitUntilLinked(IsLinked isLinked, bool linked, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    waitFor(limit, [&] { return isLinked() == linked; });
    // A callback of ours that began before the switch may still be running;
    // the next one runs in the new graph.
    const uint64_t cycle = cycles();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() > 0) waitFor(left, [&] { return cycles() > cycle; });
}

void JackMidiClient::waitUntilSent(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const uint64_t target = core_->queued.load(std::memory_order_relaxed);
    if (target == 0) return;
    waitFor(limit, [&] { return core_->taken.load(std::memory_order_acquire) >= target; });
    // A peer reads them in the cycle they went out in, or, through a loop
    // (its output connected to our input), at the start of the next one,
    // before our callback runs in it. So they have been read once a later
    // cycle of ours has begun; a callback that JACK calls twice in one
    // cycle (the first time too late) does not count.
    const uint32_t wroteIn = core_->lastWritten.load(std::memory_order_relaxed);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() > 0)
        waitFor(left, [&] { return static_cast<int32_t>(core_->cycleLog.lastCycleStart() - wroteIn) > 0; });
}

namespace {
void waitWhileReceiving(const std::atomic<bool>& receiving) {
    // The process callback hands over one cycle's events at a time: this
    // takes microseconds, never a cycle.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (receiving.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
}
} // namespace

// The process callback marks `receiving` before it reads `receiver`; here
// `receiver` changes before `receiving` is read. Both in one total order:
// either the callback sees the new receiver, or this sees it receiving and
// waits until it has done. (The callback's first look at the controllers'
// receiver, before it marks anything, only spares it the port's buffer.)
void JackMidiClient::setIn(Slot& slot, JackMidiReceiver* receiver) {
    slot.receiver.store(receiver);
    waitWhileReceiving(slot.receiving);
}

void JackMidiClient::removeFrom(Slot& slot, JackMidiReceiver* receiver) {
    JackMidiReceiver* expected = receiver;
    if (slot.receiver.compare_exchange_strong(expected, nullptr)) waitWhileReceiving(slot.receiving);
}

void JackMidiClient::setReceiver(JackMidiReceiver* receiver) { setIn(core_->midi, receiver); }
void JackMidiClient::removeReceiver(JackMidiReceiver* receiver) { removeFrom(core_->midi, receiver); }
void JackMidiClient::setControlReceiver(JackMidiReceiver* receiver) { setIn(core_->controls, receiver); }
void JackMidiClient::removeControlReceiver(JackMidiReceiver* receiver) { removeFrom(core_->controls, receiver); }

} // namespace vt::midi
