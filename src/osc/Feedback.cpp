/*
 * Turns the window's remote-visible state into OSC feedback messages. Changes and WholeState share
 * one appender, which emits a message for each field that differs, or for every field when there
 * is no earlier state, always in the same fixed order. Encode serialises one message with liblo.
 */
#include "osc/Feedback.h"

#include <lo/lo_lowlevel.h>

#include <cstdlib>
#include <memory>

namespace vt::osc {

// The record flag overrides any transport state. (1, 1) gives "recording", and state 5 or any
// unlisted value gives "stopped".
const char* TransportWord(int16_t transportState, int16_t recordActive) {
    if (recordActive == 1) return "recording";
    switch (transportState) {
    case 1: return "playing";
    case 2:
    case 3: return "winding";
    case 4:
    case 6:
    case 7:
    case 8:
    case 9: return "jog";
    default: return "stopped";
    }
}

namespace {

Feedback Text(const char* address, const std::string& s) { return Feedback{address, {s}}; }

// A null `before` means the subscriber knows nothing, so all 24 track and 5 LOC messages go out.
// Track and point numbers are sent 1-based.
void Append(std::vector<Feedback>& out, const RemoteState* before, const RemoteState& now) {
    const bool all = before == nullptr;
    if (all || before->transport != now.transport) out.push_back(Text("/velotrak/transport", now.transport));
    if (all || before->time != now.time) out.push_back(Text("/velotrak/time", now.time));
    if (all || before->message != now.message) out.push_back(Text("/velotrak/message", now.message));
    for (int i = 0; i < 24; ++i)
        if (all || before->armed[i] != now.armed[i])
            out.push_back(Feedback{"/velotrak/track", {int32_t{i + 1}, int32_t{now.armed[i] ? 1 : 0}}});
    for (int i = 0; i < 5; ++i)
        if (all || before->loc[i] != now.loc[i]) out.push_back(Feedback{"/velotrak/loc", {int32_t{i + 1}, now.loc[i]}});
}

} // namespace

std::vector<Feedback> Changes(const RemoteState& before, const RemoteState& now) {
    std::vector<Feedback> out;
    Append(out, &before, now);
    return out;
}

std::vector<Feedback> WholeState(const RemoteState& now) {
    std::vector<Feedback> out;
    Append(out, nullptr, now);
    return out;
}

std::vector<uint8_t> Encode(const Feedback& f) {
    // The unique_ptr frees the message on every return path, including the early ones.
    std::unique_ptr<std::remove_pointer_t<lo_message>, void (*)(lo_message)> m(lo_message_new(), &lo_message_free);
    // An empty vector stands for a message that could not be built or serialised.
    if (!m) return {};
    for (const auto& a : f.args) {
        if (const auto* i = std::get_if<int32_t>(&a)) lo_message_add_int32(m.get(), *i);
        else lo_message_add_string(m.get(), std::get<std::string>(a).c_str());
    }
    std::size_t size = 0;
    // The null destination makes liblo allocate the buffer; it is copied out and released with
    // free.
    void* bytes = lo_message_serialise(m.get(), f.address.c_str(), nullptr, &size);
    if (!bytes) return {};
    std::vector<uint8_t> out(static_cast<uint8_t*>(bytes), static_cast<uint8_t*>(bytes) + size);
    std::free(bytes);
    return out;
}

} // namespace vt::osc
