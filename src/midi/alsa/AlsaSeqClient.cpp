#include "midi/alsa/AlsaSeqClient.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <thread>

#include "midi/MessageRing.h"
#include "midi/alsa/SysExJoiner.h"

namespace vt::midi {

namespace {

void ignoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

constexpr unsigned kSourceCaps = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
constexpr unsigned kDestinationCaps = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;

std::string withoutTrailingBlanks(const char* text) {
    std::string s = text ? text : "";
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

} // namespace

void SilenceAlsa() {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(&ignoreAlsaMessage); });
}

bool AlsaSequencerPresent() { return ::access("/dev/snd/seq", F_OK) == 0; }

struct AlsaSeqClient::Core {
    snd_seq_t* seq = nullptr;
    int clientId = -1;
    int inPort = -1;
    int outPort = -1;
    int controlPort = -1;  // none when the options name none
    int announcePort = -1;
    int wakeFd = -1;
    snd_midi_event_t* encoder = nullptr;
    snd_midi_event_t* decoder = nullptr;
    std::unique_ptr<MessageRing> ring;
    std::vector<unsigned char> outgoing;  // one record taken from the ring: sender, message
    std::function<void(SeqAddress)> onPortGone;
    std::function<void(uint32_t, std::size_t, int)> onRefused;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::atomic<bool> wakePending{false};
    std::atomic<uint64_t> written{0};    // ring position written to the sequencer
    std::atomic<uint64_t> dropped{0};
    std::atomic<uint64_t> overruns{0};
    // Each input port's receiver, and the thread's calls into receivers: odd
    // while one is in flight (see setReceiver). All sequentially consistent
    // on purpose.
    std::atomic<AlsaSeqReceiver*> receiver{nullptr};
    std::atomic<AlsaSeqReceiver*> controlReceiver{nullptr};
    std::atomic<uint64_t> receiving{0};
    // System Exclusive messages arriving in pieces, per input port and source.
    SysExJoiner joiner{[this](const unsigned char* data, std::size_t size) { deliver(receiver, data, size); }};
    SysExJoiner controlJoiner{
        [this](const unsigned char* data, std::size_t size) { deliver(controlReceiver, data, size); }};
    // Calls on the handle from threads other than the client's own.
    mutable std::mutex callMutex;

    ~Core() {
        if (seq) snd_seq_close(seq);
        if (encoder) snd_midi_event_free(encoder);
        if (decoder) snd_midi_event_free(decoder);
        if (wakeFd >= 0) ::close(wakeFd);
    }

    void wake() {
        if (wakePending.exchange(true, std::memory_order_acq_rel)) return;
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
    }

    // ---------------------------------------------------- the client's thread

    void run() {
        pthread_setname_np(pthread_self(), "vt-alsa-seq");
        const int count = snd_seq_poll_descriptors_count(seq, POLLIN);
        std::vector<pollfd> fds(static_cast<std::size_t>(count) + 1);
        snd_seq_poll_descriptors(seq, fds.data(), static_cast<unsigned>(count), POLLIN);
        fds.back() = pollfd{wakeFd, POLLIN, 0};
        while (!stopping.load(std::memory_order_acquire)) {
            if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
            if (fds.back().revents & POLLIN) {
                uint64_t rings = 0;
                [[maybe_unused]] ssize_t n = ::read(wakeFd, &rings, sizeof rings);
            }
            // Whatever is sent from here on rings again.
            wakePending.exchange(false, std::memory_order_acq_rel);
            readIn();
            writeOut();
        }
        writeOut();
    }

    void readIn() {
        for (;;) {
            snd_seq_event_t* ev = nullptr;
            const int result = snd_seq_event_input(seq, &ev);
            if (result == -ENOSPC) {  // the sequencer dropped events for us
                lost();
                continue;
            }
            if (result == -EAGAIN || (result >= 0 && !ev)) return;
            if (result < 0) {
                // An event that cannot be read (larger than our buffer): it
                // would stay first in line and be tried again for ever.
                snd_seq_drop_input(seq);
                lost();
                return;
            }
            take(*ev);
        }
    }

    // Input was lost before we read it, for either input port: a message in
    // pieces is missing an unknown part, so it is not put together across
    // the gap, and each port's receiver hears of it.
    void lost() {
        overruns.fetch_add(1, std::memory_order_relaxed);
        joiner.overrun();
        controlJoiner.overrun();
        withReceiver(receiver, [](AlsaSeqReceiver& r) { r.overrun(); });
        withReceiver(controlReceiver, [](AlsaSeqReceiver& r) { r.overrun(); });
    }

    void take(const snd_seq_event_t& ev) {
        if (ev.dest.port == announcePort) {
            SeqAddress gone;
            if (ev.type == SND_SEQ_EVENT_PORT_EXIT)
                gone = {ev.data.addr.client, ev.data.addr.port};
            else if (ev.type == SND_SEQ_EVENT_CLIENT_EXIT)
                gone = {ev.data.addr.client, -1};
            else
                return;
            joiner.gone(gone);
            controlJoiner.gone(gone);
            if (onPortGone) onPortGone(gone);
            return;
        }
        SysExJoiner* to = nullptr;
        if (ev.dest.port == inPort)
            to = &joiner;
        else if (ev.dest.port == controlPort && controlReceiver.load(std::memory_order_relaxed))
            to = &controlJoiner;  // dropped unread while nobody listens
        if (!to) return;
        const SeqAddress from{ev.source.client, ev.source.port};
        if (ev.type == SND_SEQ_EVENT_SYSEX) {
            // A raw MIDI device brings a long one in pieces.
            to->piece(from, static_cast<const unsigned char*>(ev.data.ext.ptr), ev.data.ext.len);
            return;
        }
        unsigned char bytes[16];
        snd_midi_event_reset_decode(decoder);
        const long size = snd_midi_event_decode(decoder, bytes, sizeof bytes, &ev);
        if (size <= 0) return;  // not a MIDI message
        to->message(from, bytes, static_cast<std::size_t>(size));
    }

    void deliver(std::atomic<AlsaSeqReceiver*>& slot, const unsigned char* data, std::size_t size) {
        withReceiver(slot, [&](AlsaSeqReceiver& r) { r.receive(data, size); });
    }

    // A call into the receiver set now in `slot`, counted while in flight.
    template <class Call>
    void withReceiver(std::atomic<AlsaSeqReceiver*>& slot, Call call) {
        receiving.fetch_add(1);
        if (AlsaSeqReceiver* r = slot.load()) call(*r);
        receiving.fetch_add(1);
    }

    void writeOut() {
        std::size_t size = 0;
        while (ring->peek(size)) {
            ring->pop(outgoing.data());
            uint32_t sender = 0;
            std::memcpy(&sender, outgoing.data(), sizeof sender);
            const std::size_t length = size - sizeof sender;
            if (const int refused = output(outgoing.data() + sizeof sender, length); refused < 0) {
                dropped.fetch_add(1, std::memory_order_relaxed);
                if (onRefused) onRefused(sender, length, refused);
            }
            written.store(ring->takenSoFar(), std::memory_order_release);
        }
    }

    // Writes one message out; 0, or the first error of the sequencer that
    // refused it (for one subscriber or all).
    int output(const unsigned char* data, std::size_t size) {
        snd_seq_event_t ev;
        int refused = 0;
        auto put = [&] {
            snd_seq_ev_set_source(&ev, outPort);
            snd_seq_ev_set_subs(&ev);
            snd_seq_ev_set_direct(&ev);
            // A subscriber whose queue is full (or a device whose buffer is)
            // misses the message; the others have it already, so it is not
            // sent again.
            if (const int r = snd_seq_event_output_direct(seq, &ev); r < 0 && refused == 0) refused = r;
        };
        if (data[0] == 0xF0) {
            snd_seq_ev_clear(&ev);
            snd_seq_ev_set_sysex(&ev, size, const_cast<unsigned char*>(data));
            put();
            return refused;
        }
        snd_midi_event_reset_encode(encoder);
        for (std::size_t at = 0; at < size;) {
            snd_seq_ev_clear(&ev);
            const long used = snd_midi_event_encode(encoder, data + at, static_cast<long>(size - at), &ev);
            if (used <= 0) break;
            at += static_cast<std::size_t>(used);
            if (ev.type != SND_SEQ_EVENT_NONE) put();
        }
        return refused;
    }
};

std::unique_ptr<AlsaSeqClient> AlsaSeqClient::open(Options options, std::string* failure) {
    SilenceAlsa();
    auto fail = [&](std::string why) {
        if (failure) *failure = std::move(why);
        return nullptr;
    };
    if (!AlsaSequencerPresent()) return fail("no sequencer on this system (/dev/snd/seq is missing)");
    auto core = std::make_unique<Core>();
    if (const int err = snd_seq_open(&core->seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK); err < 0) {
        core->seq = nullptr;
        return fail(std::string("the sequencer cannot be opened: ") + snd_strerror(err));
    }
    snd_seq_t* seq = core->seq;
    snd_seq_set_client_name(seq, options.clientName.c_str());
    // Room for bursts: events wait in the kernel's pool for us, and one
    // read takes many. The largest event the pool can hold (a System
    // Exclusive message from another program takes a cell per 28 bytes)
    // must fit our read buffer.
    snd_seq_set_client_pool_input(seq, 2000);
    snd_seq_client_pool_t* pool;
    snd_seq_client_pool_alloca(&pool);
    std::size_t cells = 2000;
    if (snd_seq_get_client_pool(seq, pool) == 0) cells = snd_seq_client_pool_get_input_pool(pool);
    snd_seq_set_input_buffer_size(seq, (cells + 2) * sizeof(snd_seq_event_t));
    core->clientId = snd_seq_client_id(seq);
    core->inPort = snd_seq_create_simple_port(seq, options.inPort.c_str(), kDestinationCaps,
                                              SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    core->outPort = snd_seq_create_simple_port(seq, options.outPort.c_str(), kSourceCaps,
                                               SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (!options.controlPort.empty())
        core->controlPort = snd_seq_create_simple_port(seq, options.controlPort.c_str(), kDestinationCaps,
                                                       SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    core->announcePort = snd_seq_create_simple_port(seq, "announcements",
                                                    SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
                                                    SND_SEQ_PORT_TYPE_APPLICATION);
    if (core->clientId < 0 || core->inPort < 0 || core->outPort < 0 || core->announcePort < 0 ||
        (core->controlPort < 0 && !options.controlPort.empty()))
        return fail("the sequencer client's ports cannot be made");
    snd_seq_connect_from(seq, core->announcePort, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE);
    core->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (core->wakeFd < 0 || snd_midi_event_new(16, &core->encoder) < 0 || snd_midi_event_new(16, &core->decoder) < 0)
        return fail("the sequencer client cannot be set up");
    snd_midi_event_no_status(core->decoder, 1);  // every message with its status byte
    core->ring = std::make_unique<MessageRing>(options.sendBufferBytes);
    core->outgoing.resize(core->ring->capacity());
    core->onPortGone = std::move(options.onPortGone);
    core->onRefused = std::move(options.onRefused);
    auto client = std::unique_ptr<AlsaSeqClient>(new AlsaSeqClient(std::move(core)));
    client->clientName_ = options.clientName;
    Core* c = client->core_.get();
    c->thread = std::thread([c] { c->run(); });
    return client;
}

AlsaSeqClient::AlsaSeqClient(std::unique_ptr<Core> core)
    : core_(std::move(core)), clientId_(core_->clientId), inPort_(core_->inPort), outPort_(core_->outPort),
      controlPort_(core_->controlPort) {}

AlsaSeqClient::~AlsaSeqClient() {
    waitUntilSent(std::chrono::milliseconds(500));
    core_->stopping.store(true, std::memory_order_release);
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(core_->wakeFd, &one, sizeof one);
    core_->thread.join();
}

uint64_t AlsaSeqClient::droppedCount() const { return core_->dropped.load(std::memory_order_relaxed); }
uint64_t AlsaSeqClient::overrunCount() const { return core_->overruns.load(std::memory_order_relaxed); }
uint64_t AlsaSeqClient::brokenSysExCount() const {
    return core_->joiner.droppedCount() + core_->controlJoiner.droppedCount();
}

std::vector<SeqPort> AlsaSeqClient::ports(bool sources) const {
    std::vector<SeqPort> found;
    const unsigned need = sources ? kSourceCaps : kDestinationCaps;
    std::lock_guard lock(core_->callMutex);
    snd_seq_client_info_t* client;
    snd_seq_port_info_t* port;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(core_->seq, client) >= 0) {
        const int id = snd_seq_client_info_get_client(client);
        // The system client's ports carry its timer and announcements.
        if (id == SND_SEQ_CLIENT_SYSTEM || id == clientId_) continue;
        const std::string clientName = withoutTrailingBlanks(snd_seq_client_info_get_name(client));
        const bool kernel = snd_seq_client_info_get_type(client) == SND_SEQ_KERNEL_CLIENT;
        snd_seq_port_info_set_client(port, id);
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(core_->seq, port) >= 0) {
            const unsigned caps = snd_seq_port_info_get_capability(port);
            if ((caps & need) != need || (caps & SND_SEQ_PORT_CAP_NO_EXPORT)) continue;
            found.push_back({{id, snd_seq_port_info_get_port(port)},
                             clientName,
                             withoutTrailingBlanks(snd_seq_port_info_get_name(port)),
                             kernel});
        }
    }
    return found;
}

std::vector<SeqPort> AlsaSeqClient::sources() const { return ports(true); }
std::vector<SeqPort> AlsaSeqClient::destinations() const { return ports(false); }

namespace {
// Subscribes (or unsubscribes) `dest` to what `sender` sends; the call's
// result.
int changeSubscription(snd_seq_t* seq, SeqAddress sender, SeqAddress dest, bool subscribe) {
    snd_seq_port_subscribe_t* sub;
    snd_seq_port_subscribe_alloca(&sub);
    const snd_seq_addr_t s{static_cast<unsigned char>(sender.client), static_cast<unsigned char>(sender.port)};
    const snd_seq_addr_t d{static_cast<unsigned char>(dest.client), static_cast<unsigned char>(dest.port)};
    snd_seq_port_subscribe_set_sender(sub, &s);
    snd_seq_port_subscribe_set_dest(sub, &d);
    return subscribe ? snd_seq_subscribe_port(seq, sub) : snd_seq_unsubscribe_port(seq, sub);
}
} // namespace

AlsaSeqClient::Connection AlsaSeqClient::subscribe(SeqAddress sender, SeqAddress dest) {
    std::lock_guard lock(core_->callMutex);
    const int result = changeSubscription(core_->seq, sender, dest, true);
    if (result == 0) return Connection::Made;
    return result == -EBUSY ? Connection::AlreadyThere : Connection::Failed;
}

void AlsaSeqClient::unsubscribe(SeqAddress sender, SeqAddress dest) {
    std::lock_guard lock(core_->callMutex);
    changeSubscription(core_->seq, sender, dest, false);
}

AlsaSeqClient::Connection AlsaSeqClient::connectFrom(SeqAddress source, Input to) {
    if (ours(to).port < 0) return Connection::Failed;
    return subscribe(source, ours(to));
}
AlsaSeqClient::Connection AlsaSeqClient::connectTo(SeqAddress destination) {
    return subscribe(outPort(), destination);
}
void AlsaSeqClient::disconnectFrom(SeqAddress source, Input from) {
    if (ours(from).port >= 0) unsubscribe(source, ours(from));
}
void AlsaSeqClient::disconnectTo(SeqAddress destination) { unsubscribe(outPort(), destination); }

AlsaSeqClient::SendResult AlsaSeqClient::send(const unsigned char* data, std::size_t size, uint32_t sender) {
    if (size == 0) return SendResult::Queued;
    switch (core_->ring->push(&sender, sizeof sender, data, size)) {
    case MessageRing::Push::Done: break;
    case MessageRing::Push::TooLong: return SendResult::TooLong;
    case MessageRing::Push::Full: return SendResult::BufferFull;
    }
    core_->wake();
    return SendResult::Queued;
}

void AlsaSeqClient::waitUntilSent(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const uint64_t target = core_->ring->pushedSoFar();
    while (core_->written.load(std::memory_order_acquire) < target && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
}

// Waits until a call into a receiver that is in flight now has returned,
// however long that takes: the receiver it used may go right after. Later
// calls, already under way when this looks again, do not count.
void AlsaSeqClient::waitWhileReceiving() const {
    const uint64_t at = core_->receiving.load();
    if (at % 2 == 0) return;
    // The thread hands over one message at a time: this takes microseconds,
    // unless the receiver is held up.
    for (int spins = 0; core_->receiving.load() == at; ++spins) {
        if (spins < 1000)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// The thread counts a call in flight before it reads `receiver`; here
// `receiver` changes before the count is read. Both in one total order:
// either the thread sees the new receiver, or this sees the call in flight
// and waits until it has returned.
void AlsaSeqClient::setIn(std::atomic<AlsaSeqReceiver*>& slot, AlsaSeqReceiver* receiver) {
    slot.store(receiver);
    waitWhileReceiving();
}

void AlsaSeqClient::removeFrom(std::atomic<AlsaSeqReceiver*>& slot, AlsaSeqReceiver* receiver) {
    AlsaSeqReceiver* expected = receiver;
    if (slot.compare_exchange_strong(expected, nullptr)) waitWhileReceiving();
}

void AlsaSeqClient::setReceiver(AlsaSeqReceiver* receiver) { setIn(core_->receiver, receiver); }
void AlsaSeqClient::removeReceiver(AlsaSeqReceiver* receiver) { removeFrom(core_->receiver, receiver); }
void AlsaSeqClient::setControlReceiver(AlsaSeqReceiver* receiver) { setIn(core_->controlReceiver, receiver); }
void AlsaSeqClient::removeControlReceiver(AlsaSeqReceiver* receiver) { removeFrom(core_->controlReceiver, receiver); }

} // namespace vt::midi
