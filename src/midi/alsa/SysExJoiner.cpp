/*
 * Keeps one record per source: an F0 piece starts it, and it is handed to the deliver callback
 * when a piece ends in F7, it reaches kLongest, a new F0 piece or a non-real-time message from
 * that source arrives, or the source goes. An overrun clears each unfinished record and marks it
 * broken, so its remaining pieces are skipped until one ends in F7.
 */
#include "midi/alsa/SysExJoiner.h"

#include <algorithm>

namespace vt::midi {

SysExJoiner::Partial* SysExJoiner::find(SeqAddress from) {
    for (Partial& p : partials_)
        if (p.from == from) return &p;
    return nullptr;
}

SysExJoiner::Partial& SysExJoiner::at(SeqAddress from) {
    if (Partial* p = find(from)) return *p;
    partials_.push_back({from, {}, false});
    partials_.back().bytes.reserve(4096);  // any usual message without growing
    return partials_.back();
}

void SysExJoiner::flush(Partial& p) {
    if (p.bytes.empty()) return;
    deliver_(p.bytes.data(), p.bytes.size());
    p.bytes.clear();
}

void SysExJoiner::piece(SeqAddress from, const unsigned char* data, std::size_t size) {
    if (size == 0) return;
    Partial& p = at(from);
    if (data[0] == 0xF0) {
        flush(p);
        p.broken = false;
    } else if (p.broken) {
        // The rest of a message whose beginning was dropped.
        if (data[size - 1] == 0xF7) p.broken = false;
        return;
    } else if (p.bytes.empty()) {
        deliver_(data, size);  // a piece without its beginning, as it came
        return;
    }
    p.bytes.insert(p.bytes.end(), data, data + size);
    // At kLongest the bytes so far are handed on; later pieces then find the record empty and go
    // on as they came.
    if (p.bytes.back() == 0xF7 || p.bytes.size() >= kLongest) flush(p);
}

void SysExJoiner::message(SeqAddress from, const unsigned char* data, std::size_t size) {
    if (size == 0) return;
    // Real-time messages (F8 and up) leave a message in pieces untouched.
    if (data[0] < 0xF8)
        if (Partial* p = find(from)) {
            flush(*p);
            p->broken = false;
        }
    deliver_(data, size);
}

void SysExJoiner::overrun() {
    for (Partial& p : partials_) {
        if (p.bytes.empty()) continue;
        p.bytes.clear();
        p.broken = true;
        dropped_.fetch_add(1, std::memory_order_relaxed);
    }
}

void SysExJoiner::gone(SeqAddress source) {
    auto matches = [&](const Partial& p) {
        return p.from.client == source.client && (source.port < 0 || p.from.port == source.port);
    };
    for (Partial& p : partials_)
        if (matches(p)) flush(p);
    // Records are flushed first so that what a gone source had begun is handed on before its
    // record is removed.
    partials_.erase(std::remove_if(partials_.begin(), partials_.end(), matches), partials_.end());
}

} // namespace vt::midi
