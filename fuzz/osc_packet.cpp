// The remote control's packet handler over arbitrary datagrams: the first
// byte picks the sender (this machine, or an address not allowed), the rest
// is the datagram. Checked after every input: a sender not allowed gets
// nothing queued; every command is one the window knows, with its argument
// in range; every ignored message has a short printable note; a datagram
// gives no more than its bounded number of commands; the same datagram
// always gives the same commands, and the server queues exactly those.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "osc/OscPacket.h"
#include "osc/OscServer.h"

namespace {

using vt::osc::Cmd;
using vt::osc::Command;

std::string Describe(const Command& c) {
    return std::string(vt::osc::Address(c.cmd)) + " value " + std::to_string(c.value) + " note [" + c.note + "]";
}

void CheckCommand(const Command& c) {
    auto in = [&](int32_t low, int32_t high) { return c.hasValue && c.value >= low && c.value <= high; };
    switch (c.cmd) {
    case Cmd::Play:
    case Cmd::Stop:
    case Cmd::FF:
    case Cmd::Rew:
    case Cmd::Rec:
    case Cmd::Jog:
    case Cmd::Reset:
        FUZZ_CHECK(!c.hasValue && c.value == 0, Describe(c));
        break;
    case Cmd::Step: FUZZ_CHECK(in(-1, 1) && c.value != 0, Describe(c)); break;
    case Cmd::Locate:
    case Cmd::Capture: FUZZ_CHECK(in(1, 5), Describe(c)); break;
    case Cmd::Track: FUZZ_CHECK(in(1, 24), Describe(c)); break;
    case Cmd::PunchIn:
    case Cmd::PunchOut:
    case Cmd::Loop: FUZZ_CHECK(in(0, 1), Describe(c)); break;
    case Cmd::Subscribe:
    case Cmd::Unsubscribe: FUZZ_CHECK(!c.hasValue || in(1, 65535), Describe(c)); break;
    case Cmd::Ignored:
        FUZZ_CHECK(!c.note.empty() && c.note.size() < 512, Describe(c));
        for (char ch : c.note) FUZZ_CHECK(ch >= 0x20 && ch < 0x7F, Describe(c));
        return;
    }
    FUZZ_CHECK(c.note.empty(), Describe(c));
}

bool Same(const std::vector<Command>& a, const std::vector<Command>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].cmd != b[i].cmd || a[i].value != b[i].value || a[i].hasValue != b[i].hasValue || a[i].note != b[i].note)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static vt::osc::OscServer server(nullptr, [] {});
    if (size == 0) return 0;
    const bool stranger = data[0] & 1;
    const uint8_t* packet = data + 1;
    const std::size_t length = size - 1;

    const vt::osc::PacketResult r = vt::osc::ParsePacket(packet, length);
    FUZZ_CHECK(r.commands.size() <= vt::osc::kMaxMessagesPerPacket + 1, std::to_string(r.commands.size()));
    FUZZ_CHECK(!r.malformed || r.commands.empty(), "a broken packet ran something");
    for (const Command& c : r.commands) CheckCommand(c);
    FUZZ_CHECK(Same(vt::osc::ParsePacket(packet, length).commands, r.commands), "two readings differ");

    const vt::osc::Endpoint from{stranger ? vt::osc::IpAddress::V4(192, 168, 1, 9) : vt::osc::IpAddress::V4(127, 0, 0, 1),
                                 50000};
    const auto before = server.counters();
    server.handle(packet, length, from);
    std::vector<vt::osc::Inbound> queued;
    while (server.take(queued, 1000)) {
    }
    const auto after = server.counters();
    FUZZ_CHECK(after.received == before.received + 1, "not counted");
    if (stranger) {
        FUZZ_CHECK(queued.empty() && after.refused == before.refused + 1, "a stranger was let in");
        FUZZ_CHECK(after.malformed == before.malformed && after.ignored == before.ignored, "a stranger's packet was read");
    } else {
        std::vector<Command> got;
        for (auto& in : queued) got.push_back(in.command);
        FUZZ_CHECK(Same(got, r.commands), "the server queued other commands");
    }
    return 0;
}
