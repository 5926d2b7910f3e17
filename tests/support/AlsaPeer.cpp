/*
 * A test-side ALSA sequencer client and virtual raw MIDI devices, used to drive MIDI code against
 * the kernel's sequencer. The AlsaPeer constructor opens the sequencer, makes an "in", an "out"
 * and a hidden "announce" port, subscribes the last to the system announce port, and then starts a
 * thread. That thread sorts incoming events: announcements go into a log of clients coming and
 * going, and events on "in" become whole byte messages. Sends encode bytes into events and output
 * them at once. Queries and readers share one mutex with the thread. VirtualMidiDevice finds
 * VirMIDI cards, and once opened a thread gathers the bytes they deliver.
 */
#include "support/AlsaPeer.h"

#include <alsa/asoundlib.h>
#include <poll.h>

#include <cstdlib>
#include <stdexcept>

namespace vt::test {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A null pointer gives an empty string, and only trailing spaces are dropped; leading ones stay.
std::string trimmed(const char* text) {
    std::string s = text ? text : "";
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Client and port are narrowed to unsigned char, so a value above 255 wraps.
snd_seq_addr_t addr(SeqAddress a) { return {static_cast<unsigned char>(a.client), static_cast<unsigned char>(a.port)}; }

// Subscribes (or unsubscribes) `to` to what `from` sends; the call's result.
int subscription(snd_seq_t* seq, SeqAddress from, SeqAddress to, bool subscribe) {
    // The alloca variants put the structure in this stack frame, so nothing needs freeing on
    // return.
    snd_seq_port_subscribe_t* sub;
    snd_seq_port_subscribe_alloca(&sub);
    const snd_seq_addr_t s = addr(from), d = addr(to);
    snd_seq_port_subscribe_set_sender(sub, &s);
    snd_seq_port_subscribe_set_dest(sub, &d);
    // The result is ALSA's own: 0 on success, a negative errno otherwise.
    return subscribe ? snd_seq_subscribe_port(seq, sub) : snd_seq_unsubscribe_port(seq, sub);
}

// The condition is tested before the deadline, so an already-true one returns at once; false comes
// only after the deadline has passed with it still false.
template <class Done>
bool waitUntil(std::chrono::milliseconds timeout, Done done) {
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

} // namespace

// True only when the sequencer is present and can actually be opened; the handle is closed again
// at once.
bool AlsaSequencerWorks() {
    midi::SilenceAlsa();
    if (!midi::AlsaSequencerPresent()) return false;
    snd_seq_t* seq = nullptr;
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) return false;
    snd_seq_close(seq);
    return true;
}

// Only the exact value "1" counts; unset or any other text means not required.
bool AlsaRequired() {
    const char* vm = std::getenv("VELOTRAK_ALSA_VM");
    return vm && std::string(vm) == "1";
}

// ------------------------------------------------------------------ peer

AlsaPeer::AlsaPeer(std::string clientName) : name_(std::move(clientName)) {
    midi::SilenceAlsa();
    if (snd_seq_open(&seq_, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0)
        throw std::runtime_error("the ALSA sequencer cannot be opened");
    snd_seq_set_client_name(seq_, name_.c_str());
    snd_seq_set_client_pool_input(seq_, 2000);
    snd_seq_set_input_buffer_size(seq_, 2002 * sizeof(snd_seq_event_t));  // the largest event the pool holds
    id_ = snd_seq_client_id(seq_);
    const unsigned type = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION;
    // Both MIDI ports can be subscribed by others. The announce port is NO_EXPORT, so eachPort
    // skips it and it is never listed by find or portsOf.
    inPort_ = snd_seq_create_simple_port(seq_, "in", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE, type);
    outPort_ = snd_seq_create_simple_port(seq_, "out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ, type);
    announcePort_ = snd_seq_create_simple_port(seq_, "announce", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
                                               SND_SEQ_PORT_TYPE_APPLICATION);
    // A throwing constructor runs no destructor, so the handle is closed here before throwing.
    if (inPort_ < 0 || outPort_ < 0 || announcePort_ < 0 ||
        snd_seq_connect_from(seq_, announcePort_, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE) < 0) {
        snd_seq_close(seq_);
        throw std::runtime_error("the ports of " + name_ + " cannot be made");
    }
    // The thread starts last because run reads the port numbers set above.
    thread_ = std::thread([this] { run(); });
}

// run sees stopping_ within one 20 ms poll timeout; joining before closing means the thread never
// touches a closed handle.
AlsaPeer::~AlsaPeer() {
    stopping_ = true;
    thread_.join();
    snd_seq_close(seq_);
}

void AlsaPeer::run() {
    const int count = snd_seq_poll_descriptors_count(seq_, POLLIN);
    std::vector<pollfd> fds(static_cast<std::size_t>(count));
    snd_seq_poll_descriptors(seq_, fds.data(), static_cast<unsigned>(count), POLLIN);
    snd_midi_event_t* decoder = nullptr;
    // no_status 1 makes each decoded message carry its own status byte instead of relying on
    // running status.
    snd_midi_event_new(16, &decoder);
    snd_midi_event_no_status(decoder, 1);
    while (!stopping_) {
        ::poll(fds.data(), fds.size(), 20);
        for (;;) {
            snd_seq_event_t* ev = nullptr;
            // The handle is nonblocking, so an empty input gives a negative result and ends the
            // inner loop.
            const int r = snd_seq_event_input(seq_, &ev);
            // -ENOSPC reports that the input overran and events were dropped; it is counted and
            // reading goes on.
            if (r == -ENOSPC) {
                ++lost_;
                continue;
            }
            if (r < 0 || !ev) break;
            // The lock is held through this event's handling, so readers never see a half-made
            // update.
            std::lock_guard lock(mutex_);
            if (ev->dest.port == announcePort_) {
                const int client = ev->data.addr.client;
                // A client names itself after it has started, and before it
                // makes its ports: its name is asked for again at each.
                if (ev->type == SND_SEQ_EVENT_CLIENT_START || ev->type == SND_SEQ_EVENT_CLIENT_CHANGE ||
                    ev->type == SND_SEQ_EVENT_PORT_START) {
                    snd_seq_client_info_t* info;
                    snd_seq_client_info_alloca(&info);
                    // When the client's info cannot be read, the number stands as its name.
                    std::string name = std::to_string(client);
                    if (snd_seq_get_any_client_info(seq_, client, info) == 0)
                        name = trimmed(snd_seq_client_info_get_name(info));
                    // Only CLIENT_START adds an entry; CHANGE and PORT_START only rename the
                    // newest entry for that client, so a client that names itself later is logged
                    // once under its final name.
                    if (ev->type == SND_SEQ_EVENT_CLIENT_START) events_.push_back({true, client, name});
                    // The client of this number that came last and has not gone.
                    for (auto it = events_.rbegin(); it != events_.rend(); ++it)
                        if (it->client == client) {
                            // When the newest entry for the number is a departure, it is left
                            // alone, so a late announcement cannot rename a gone client.
                            if (it->came) it->name = name;
                            break;
                        }
                } else if (ev->type == SND_SEQ_EVENT_CLIENT_EXIT) {
                    // The name comes from the log because the departed client's info may no longer
                    // be readable; the number is the fallback.
                    std::string name = std::to_string(client);
                    for (auto it = events_.rbegin(); it != events_.rend(); ++it)
                        if (it->client == client) {
                            name = it->name;
                            break;
                        }
                    events_.push_back({false, client, name});
                }
                // Announcements are never treated as MIDI data.
                continue;
            }
            // Events addressed to any other port, such as "out", are ignored.
            if (ev->dest.port != inPort_) continue;
            // SysEx can arrive in pieces: they are appended until the buffer ends in 0xF7, and
            // only then stored as one message.
            if (ev->type == SND_SEQ_EVENT_SYSEX) {
                const auto* data = static_cast<const char*>(ev->data.ext.ptr);
                sysex_.append(data, ev->data.ext.len);
                if (!sysex_.empty() && static_cast<unsigned char>(sysex_.back()) == 0xF7) {
                    received_.push_back(sysex_);
                    sysex_.clear();
                }
                continue;
            }
            unsigned char bytes[16];
            // Resetting before each event keeps decoder state from carrying over; a result of zero
            // or less drops the event.
            snd_midi_event_reset_decode(decoder);
            const long n = snd_midi_event_decode(decoder, bytes, sizeof bytes, ev);
            if (n > 0) received_.emplace_back(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
        }
    }
    snd_midi_event_free(decoder);
}

bool AlsaPeer::output(void* event) {
    auto* ev = static_cast<snd_seq_event_t*>(event);
    // Direct output bypasses any queue, so the event is delivered at once; a non-negative result
    // means it was accepted.
    snd_seq_ev_set_direct(ev);
    return snd_seq_event_output_direct(seq_, ev) >= 0;
}

namespace {
// Fills `ev` with one whole message; false when the bytes are no message.
bool encode(const std::string& message, snd_seq_event_t& ev) {
    snd_seq_ev_clear(&ev);
    if (message.empty()) return false;
    // A message starting with 0xF0 goes out as one SysEx event pointing at the string's own bytes,
    // which stay alive because the caller outputs it before returning.
    if (static_cast<unsigned char>(message[0]) == 0xF0) {
        snd_seq_ev_set_sysex(&ev, message.size(), const_cast<char*>(message.data()));
        return true;
    }
    // A fresh encoder per call keeps parser state out of the next message. Success needs every
    // byte consumed and an event produced, so a status byte lacking its data bytes fails.
    snd_midi_event_t* encoder = nullptr;
    if (snd_midi_event_new(16, &encoder) < 0) return false;
    const long used = snd_midi_event_encode(encoder, reinterpret_cast<const unsigned char*>(message.data()),
                                            static_cast<long>(message.size()), &ev);
    snd_midi_event_free(encoder);
    return used == static_cast<long>(message.size()) && ev.type != SND_SEQ_EVENT_NONE;
}
} // namespace

bool AlsaPeer::send(const std::string& message) {
    snd_seq_event_t ev;
    if (!encode(message, ev)) return false;
    snd_seq_ev_set_source(&ev, outPort_);
    // Delivered to every port subscribed to "out"; with no subscriber it goes nowhere.
    snd_seq_ev_set_subs(&ev);
    return output(&ev);
}

bool AlsaPeer::sendTo(SeqAddress port, const std::string& message) {
    snd_seq_event_t ev;
    if (!encode(message, ev)) return false;
    snd_seq_ev_set_source(&ev, outPort_);
    // Addressed to one port directly, so no subscription is needed.
    snd_seq_ev_set_dest(&ev, port.client, port.port);
    return output(&ev);
}

// No check of the bytes, unlike send: a part of a SysEx with no leading 0xF0 or trailing 0xF7 goes
// out as it is.
bool AlsaPeer::sendPiece(const std::string& bytes) {
    snd_seq_event_t ev;
    snd_seq_ev_clear(&ev);
    snd_seq_ev_set_sysex(&ev, bytes.size(), const_cast<char*>(bytes.data()));
    snd_seq_ev_set_source(&ev, outPort_);
    snd_seq_ev_set_subs(&ev);
    return output(&ev);
}

std::vector<std::string> AlsaPeer::received() {
    std::lock_guard lock(mutex_);
    // A copy of everything received since the peer started; nothing is cleared.
    return received_;
}

// Counts every message since the peer started, not only new ones, so count must include earlier
// ones.
bool AlsaPeer::waitForReceived(std::size_t count, std::chrono::milliseconds timeout) {
    return waitUntil(timeout, [&] {
        std::lock_guard lock(mutex_);
        return received_.size() >= count;
    });
}

bool AlsaPeer::connect(SeqAddress from, SeqAddress to) {
    std::lock_guard lock(mutex_);
    const int r = subscription(seq_, from, to, true);
    // -EBUSY means the subscription already exists, so connecting twice still reports success.
    return r == 0 || r == -EBUSY;
}

bool AlsaPeer::disconnect(SeqAddress from, SeqAddress to) {
    std::lock_guard lock(mutex_);
    // Only 0 is success; removing a subscription that does not exist fails.
    return subscription(seq_, from, to, false) == 0;
}

namespace {
std::string portName(snd_seq_t* seq, snd_seq_addr_t a) {
    snd_seq_client_info_t* client;
    snd_seq_port_info_t* port;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    // The numeric "client:port" form stands when either lookup fails.
    std::string name = std::to_string(a.client) + ":" + std::to_string(a.port);
    if (snd_seq_get_any_client_info(seq, a.client, client) == 0 &&
        snd_seq_get_any_port_info(seq, a.client, a.port, port) == 0)
        name = trimmed(snd_seq_client_info_get_name(client)) + ":" + trimmed(snd_seq_port_info_get_name(port));
    return name;
}
} // namespace

std::vector<std::string> AlsaPeer::connections(SeqAddress port, bool readers) const {
    std::vector<std::string> names;
    snd_seq_query_subscribe_t* query;
    snd_seq_query_subscribe_alloca(&query);
    const snd_seq_addr_t root = addr(port);
    snd_seq_query_subscribe_set_root(query, &root);
    // With readers true, the ports reading from `port` are listed, otherwise those writing to it;
    // the index advances until the query fails past the last one.
    snd_seq_query_subscribe_set_type(query, readers ? SND_SEQ_QUERY_SUBS_READ : SND_SEQ_QUERY_SUBS_WRITE);
    snd_seq_query_subscribe_set_index(query, 0);
    // The lock keeps these queries from overlapping the thread's use of the same handle.
    std::lock_guard lock(mutex_);
    while (snd_seq_query_port_subscribers(seq_, query) >= 0) {
        names.push_back(portName(seq_, *snd_seq_query_subscribe_get_addr(query)));
        snd_seq_query_subscribe_set_index(query, snd_seq_query_subscribe_get_index(query) + 1);
    }
    return names;
}

namespace {
// Every port other programs can see, with its "client:port" name.
template <class Visit>
void eachPort(snd_seq_t* seq, Visit visit) {
    snd_seq_client_info_t* client;
    snd_seq_port_info_t* port;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    // Starting at -1 makes the first query return the lowest client.
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(seq, client) >= 0) {
        const int id = snd_seq_client_info_get_client(client);
        const std::string clientName = trimmed(snd_seq_client_info_get_name(client));
        snd_seq_port_info_set_client(port, id);
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(seq, port) >= 0) {
            // NO_EXPORT ports, such as this peer's announce port, are skipped.
            if (snd_seq_port_info_get_capability(port) & SND_SEQ_PORT_CAP_NO_EXPORT) continue;
            visit(clientName, trimmed(snd_seq_port_info_get_name(port)), SeqAddress{id, snd_seq_port_info_get_port(port)});
        }
    }
}
} // namespace

// The first port in client and port order whose full name matches exactly; nullopt when none does.
std::optional<SeqAddress> AlsaPeer::find(const std::string& name) const {
    std::optional<SeqAddress> found;
    std::lock_guard lock(mutex_);
    eachPort(seq_, [&](const std::string& client, const std::string& port, SeqAddress a) {
        if (!found && client + ":" + port == name) found = a;
    });
    return found;
}

std::vector<std::string> AlsaPeer::portsOf(const std::string& clientName) const {
    std::vector<std::string> names;
    std::lock_guard lock(mutex_);
    eachPort(seq_, [&](const std::string& client, const std::string& port, SeqAddress) {
        // The client name must match exactly; ports come in the sequencer's order.
        if (client == clientName) names.push_back(client + ":" + port);
    });
    return names;
}

std::vector<std::string> AlsaPeer::clientEvents() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> events;
    // Arrivals read "+name" and departures "-name", in the order they were announced.
    for (const auto& e : events_) events.push_back((e.came ? "+" : "-") + e.name);
    return events;
}

// ------------------------------------------------------ virtual raw MIDI

std::vector<VirtualMidiDevice> VirtualMidiDevice::All() {
    // Each sound card is probed; cards whose control cannot be opened are skipped, and every raw
    // MIDI device of a card with the VirMIDI driver is returned.
    std::vector<VirtualMidiDevice> found;
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0) {
        snd_ctl_t* ctl = nullptr;
        if (snd_ctl_open(&ctl, ("hw:" + std::to_string(card)).c_str(), 0) < 0) continue;
        snd_ctl_card_info_t* info;
        snd_ctl_card_info_alloca(&info);
        if (snd_ctl_card_info(ctl, info) == 0 && std::string(snd_ctl_card_info_get_driver(info)) == "VirMIDI") {
            int device = -1;
            while (snd_ctl_rawmidi_next_device(ctl, &device) == 0 && device >= 0) found.emplace_back(card, device);
        }
        snd_ctl_close(ctl);
    }
    return found;
}

// Only card and device are copied; the new object has no handles or thread of its own.
VirtualMidiDevice::VirtualMidiDevice(VirtualMidiDevice&& other) noexcept
    : card_(other.card_), device_(other.device_) {
    // Only devices not yet opened are moved (as All() does).
}

// The thread exists only after a successful open(), hence the joinable check.
VirtualMidiDevice::~VirtualMidiDevice() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    if (in_) snd_rawmidi_close(in_);
    if (out_) snd_rawmidi_close(out_);
}

std::string VirtualMidiDevice::portName() const {
    // For card 2, device 0 this gives "Virtual Raw MIDI 2-0:VirMIDI 2-0".
    const std::string id = std::to_string(card_) + "-" + std::to_string(device_);
    return "Virtual Raw MIDI " + id + ":VirMIDI " + id;
}

// For card 2, device 0 this gives "hw:2,0".
std::string VirtualMidiDevice::rawName() const { return "hw:" + std::to_string(card_) + "," + std::to_string(device_); }

bool VirtualMidiDevice::open() {
    // Both directions open nonblocking; the reader thread starts only once they are open.
    if (snd_rawmidi_open(&in_, &out_, rawName().c_str(), SND_RAWMIDI_NONBLOCK) < 0) return false;
    thread_ = std::thread([this] { run(); });
    return true;
}

void VirtualMidiDevice::run() {
    const int count = snd_rawmidi_poll_descriptors_count(in_);
    std::vector<pollfd> fds(static_cast<std::size_t>(count));
    snd_rawmidi_poll_descriptors(in_, fds.data(), static_cast<unsigned>(count));
    char buffer[4096];
    while (!stopping_) {
        ::poll(fds.data(), fds.size(), 20);
        for (;;) {
            // Reads until no bytes are left, then returns to polling with its 20 ms timeout.
            const ssize_t n = snd_rawmidi_read(in_, buffer, sizeof buffer);
            if (n <= 0) break;
            std::lock_guard lock(mutex_);
            bytes_.append(buffer, static_cast<std::size_t>(n));
        }
    }
}

bool VirtualMidiDevice::write(const std::string& bytes) {
    std::size_t at = 0;
    const auto deadline = Clock::now() + 5s;
    // Partial writes continue from where they stopped; -EAGAIN is retried every millisecond until
    // the 5 s deadline, and any other error fails at once.
    while (at < bytes.size()) {
        const ssize_t n = snd_rawmidi_write(out_, bytes.data() + at, bytes.size() - at);
        if (n > 0) {
            at += static_cast<std::size_t>(n);
        } else if (n == -EAGAIN && Clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        } else {
            return false;
        }
    }
    // Drain waits until the written bytes have left the output buffer before reporting success.
    snd_rawmidi_drain(out_);
    return true;
}

std::string VirtualMidiDevice::read() {
    std::lock_guard lock(mutex_);
    // Returns all bytes since open; they are never cleared.
    return bytes_;
}

// Counts total bytes since open, like waitForReceived counts messages.
bool VirtualMidiDevice::waitForBytes(std::size_t count, std::chrono::milliseconds timeout) {
    return waitUntil(timeout, [&] {
        std::lock_guard lock(mutex_);
        return bytes_.size() >= count;
    });
}

} // namespace vt::test
