#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "midi/alsa/AlsaSeqClient.h"

namespace vt::midi {

// Puts back together the System Exclusive messages that the ALSA sequencer
// brings in pieces (a raw MIDI device, a USB interface among them, splits a
// long one: the first piece begins with F0, the last ends with F7), each
// source (client and port) on its own, so that what another source sends
// meanwhile neither cuts a message nor is cut by it. Every message is handed
// on whole, once it is complete.
class SysExJoiner {
public:
    using Deliver = std::function<void(const unsigned char* data, std::size_t size)>;

    // The longest message put together; a sender that never ends one has it
    // handed on in parts of this size.
    static constexpr std::size_t kLongest = 1 << 20;

    explicit SysExJoiner(Deliver deliver) : deliver_(std::move(deliver)) {}

    // The bytes of one System Exclusive event from `from`.
    void piece(SeqAddress from, const unsigned char* data, std::size_t size);
    // Any other message from `from`, with its status byte. A real-time
    // message (F8 and up) may come in the middle of a System Exclusive
    // message; any other ends the one from its source, unfinished, first.
    void message(SeqAddress from, const unsigned char* data, std::size_t size);
    // The sequencer dropped events before we read them: every message still
    // in pieces lost a part of unknown length and is dropped, and so are
    // the pieces of it that follow.
    void overrun();
    // A source has gone (port -1: every port of that client): what it had
    // begun is handed on as it is, as when another message ends it.
    void gone(SeqAddress source);

    // Messages dropped unfinished at an overrun. Any thread.
    uint64_t droppedCount() const { return dropped_.load(std::memory_order_relaxed); }

private:
    struct Partial {
        SeqAddress from;
        std::vector<unsigned char> bytes;
        bool broken = false;  // its beginning was dropped: its pieces are too
    };
    Partial* find(SeqAddress from);
    Partial& at(SeqAddress from);
    void flush(Partial& p);

    Deliver deliver_;
    std::vector<Partial> partials_;  // one per source that sent pieces; kept for their room
    std::atomic<uint64_t> dropped_{0};
};

} // namespace vt::midi
