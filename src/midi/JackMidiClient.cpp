#include "midi/JackMidiClient.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <thread>

namespace vt::midi {

namespace {

// libjack prints every failed attempt to reach a server ("Cannot connect to
// server socket ...") unless told otherwise. Trying JACK while no server
// runs is normal for a program that also offers other MIDI systems.
void ignoreJackMessage(const char*) {}

void silenceJack() {
    static std::once_flag once;
    std::call_once(once, [] {
        jack_set_error_function(ignoreJackMessage);
        jack_set_info_function(ignoreJackMessage);
    });
}

// Each message in the send ring is a record: its length (4 bytes, native
// order), then its bytes.
using RecordLength = uint32_t;

} // namespace

struct JackMidiClient::Core {
    jack_client_t* client = nullptr;
    jack_port_t* in = nullptr;
    jack_port_t* out = nullptr;
    jack_ringbuffer_t* ring = nullptr;
    std::function<void(const std::string&)> onShutdown;

    std::atomic<bool> alive{true};
    std::atomic<uint64_t> cycles{0};
    std::atomic<uint64_t> queued{0};    // records handed to the ring
    std::atomic<uint64_t> written{0};   // records the process callback has taken
    std::atomic<uint64_t> dropped{0};
    std::atomic<std::size_t> maxEvent{0};  // room in an empty cycle buffer; 0 before the first cycle
    // The receiver, and whether the process callback may be using it (see
    // setReceiver): both sequentially consistent on purpose.
    std::atomic<JackMidiReceiver*> receiver{nullptr};
    std::atomic<bool> receiving{false};

    // On JACK's realtime thread: no locks, no allocation.
    static int process(jack_nframes_t frames, void* arg) {
        auto* c = static_cast<Core*>(arg);
        c->cycles.fetch_add(1, std::memory_order_acq_rel);
        c->deliver(frames);
        c->writeOut(frames);
        return 0;
    }

    void deliver(jack_nframes_t frames) {
        void* buffer = jack_port_get_buffer(in, frames);
        const uint32_t count = jack_midi_get_event_count(buffer);
        if (count == 0) return;
        const jack_nframes_t cycleStart = jack_last_frame_time(client);
        receiving.store(true);
        if (JackMidiReceiver* r = receiver.load()) {
            for (uint32_t i = 0; i < count; ++i) {
                jack_midi_event_t event;
                if (jack_midi_event_get(&event, buffer, i) == 0 && event.size > 0)
                    r->receive(event.buffer, event.size, cycleStart + event.time);
            }
        }
        receiving.store(false);
    }

    void writeOut(jack_nframes_t frames) {
        void* buffer = jack_port_get_buffer(out, frames);
        jack_midi_clear_buffer(buffer);
        maxEvent.store(jack_midi_max_event_size(buffer), std::memory_order_relaxed);
        uint64_t taken = 0;
        bool wroteAny = false;
        RecordLength length = 0;
        // A record is published whole (see send): once its length can be
        // read, its bytes are there too.
        while (jack_ringbuffer_read_space(ring) >= sizeof length) {
            jack_ringbuffer_peek(ring, reinterpret_cast<char*>(&length), sizeof length);
            jack_midi_data_t* event = jack_midi_event_reserve(buffer, 0, length);
            if (!event) {
                if (wroteAny) break;  // this cycle's buffer is full: the rest waits
                // Not even an empty buffer holds it: it can never leave.
                jack_ringbuffer_read_advance(ring, sizeof length + length);
                dropped.fetch_add(1, std::memory_order_relaxed);
                ++taken;
                continue;
            }
            jack_ringbuffer_read_advance(ring, sizeof length);
            jack_ringbuffer_read(ring, reinterpret_cast<char*>(event), length);
            wroteAny = true;
            ++taken;
        }
        if (taken) written.fetch_add(taken, std::memory_order_release);
    }

    // On one of libjack's threads, once the server has gone.
    static void shutdown(jack_status_t, const char* reason, void* arg) {
        auto* c = static_cast<Core*>(arg);
        if (!c->alive.exchange(false)) return;
        if (c->onShutdown) c->onShutdown(reason && *reason ? reason : "the JACK server has stopped");
    }
};

std::unique_ptr<JackMidiClient> JackMidiClient::open(Options options, std::string* failure) {
    silenceJack();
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
    core->in = jack_port_register(client, options.inPort.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    core->out = jack_port_register(client, options.outPort.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    core->ring = jack_ringbuffer_create(options.sendBufferBytes);
    bool ready = core->in && core->out && core->ring;
    if (ready) {
        jack_ringbuffer_mlock(core->ring);
        ready = jack_set_process_callback(client, &Core::process, core) == 0;
    }
    if (ready) {
        jack_on_info_shutdown(client, &Core::shutdown, core);
        ready = jack_activate(client) == 0;
    }
    if (!ready) {
        jack_client_close(client);
        if (core->ring) jack_ringbuffer_free(core->ring);
        delete core;
        return fail("the JACK client's MIDI ports cannot be made");
    }
    return std::unique_ptr<JackMidiClient>(new JackMidiClient(core));
}

JackMidiClient::JackMidiClient(Core* core)
    : core_(core), clientName_(jack_get_client_name(core->client)), inPortName_(jack_port_name(core->in)),
      outPortName_(jack_port_name(core->out)) {}

JackMidiClient::~JackMidiClient() {
    if (!core_->alive.load()) return;  // left behind on purpose (see the class comment)
    waitUntilSent(std::chrono::milliseconds(500));
    jack_client_close(core_->client);  // no callback runs after this
    jack_ringbuffer_free(core_->ring);
    delete core_;
}

bool JackMidiClient::alive() const { return core_->alive.load(); }
uint64_t JackMidiClient::cycles() const { return core_->cycles.load(std::memory_order_acquire); }
uint64_t JackMidiClient::droppedCount() const { return core_->dropped.load(std::memory_order_relaxed); }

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

JackMidiClient::Connection JackMidiClient::connectFrom(const std::string& source) {
    return connect(source, inPortName());
}

JackMidiClient::Connection JackMidiClient::connectTo(const std::string& destination) {
    return connect(outPortName(), destination);
}

void JackMidiClient::disconnectFrom(const std::string& source) {
    if (alive()) jack_disconnect(core_->client, source.c_str(), inPortName_.c_str());
}

void JackMidiClient::disconnectTo(const std::string& destination) {
    if (alive()) jack_disconnect(core_->client, outPortName_.c_str(), destination.c_str());
}

JackMidiClient::SendResult JackMidiClient::send(const unsigned char* data, std::size_t size) {
    if (!alive()) return SendResult::ServerGone;
    if (size == 0) return SendResult::Queued;
    const std::size_t maxEvent = core_->maxEvent.load(std::memory_order_relaxed);
    if (size > std::numeric_limits<RecordLength>::max() || (maxEvent && size > maxEvent)) return SendResult::TooLong;
    const auto length = static_cast<RecordLength>(size);
    const std::size_t need = sizeof length + size;

    std::lock_guard lock(sendMutex_);
    jack_ringbuffer_t* ring = core_->ring;
    if (jack_ringbuffer_write_space(ring) < need)
        return need >= ring->size ? SendResult::TooLong : SendResult::BufferFull;
    // Copied into the free space first and published with one advance, so
    // the process callback never sees half a record.
    jack_ringbuffer_data_t space[2];
    jack_ringbuffer_get_write_vector(ring, space);
    std::size_t at = 0;
    auto put = [&](const void* from, std::size_t n) {
        const auto* bytes = static_cast<const char*>(from);
        while (n > 0) {
            const bool first = at < space[0].len;
            char* to = first ? space[0].buf + at : space[1].buf + (at - space[0].len);
            const std::size_t room = first ? space[0].len - at : space[1].len - (at - space[0].len);
            const std::size_t chunk = std::min(room, n);
            std::memcpy(to, bytes, chunk);
            bytes += chunk;
            at += chunk;
            n -= chunk;
        }
    };
    put(&length, sizeof length);
    put(data, size);
    jack_ringbuffer_write_advance(ring, need);
    core_->queued.fetch_add(1, std::memory_order_release);
    return SendResult::Queued;
}

template <class Done>
void JackMidiClient::waitFor(std::chrono::milliseconds limit, Done done) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (alive() && !done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

void JackMidiClient::waitForConnections(std::chrono::milliseconds limit) {
    // The cycle under way may have begun before the connection; the one
    // after it has not.
    const uint64_t start = cycles();
    waitFor(limit, [&] { return cycles() >= start + 2; });
}

void JackMidiClient::waitUntilSent(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const uint64_t target = core_->queued.load(std::memory_order_acquire);
    waitFor(limit, [&] { return core_->written.load(std::memory_order_acquire) >= target; });
    // The cycle that wrote them out has ended once the next one begins.
    const uint64_t cycle = cycles();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() > 0) waitFor(left, [&] { return cycles() > cycle; });
}

void JackMidiClient::waitWhileReceiving() const {
    // The process callback hands over one cycle's events at a time: this
    // takes microseconds, never a cycle.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (core_->receiving.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
}

// The process callback marks `receiving` before it reads `receiver`; here
// `receiver` changes before `receiving` is read. Both in one total order:
// either the callback sees the new receiver, or this sees it receiving and
// waits until it has done.
void JackMidiClient::setReceiver(JackMidiReceiver* receiver) {
    core_->receiver.store(receiver);
    waitWhileReceiving();
}

void JackMidiClient::removeReceiver(JackMidiReceiver* receiver) {
    JackMidiReceiver* expected = receiver;
    if (core_->receiver.compare_exchange_strong(expected, nullptr)) waitWhileReceiving();
}

} // namespace vt::midi
