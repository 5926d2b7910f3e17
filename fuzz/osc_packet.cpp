// The remote control's packet handler over arbitrary datagrams: the first
// byte picks the sender and the socket it came in on (this machine over
// IPv4 or IPv6, or an address not allowed: a stranger, an IPv4 address
// forged over IPv6, one of the wrong family for its socket), the rest is
// the datagram. Checked after every input: a sender not allowed gets
// nothing queued; every command is one the window knows, with its argument
// in range; every ignored message has a short printable note; a datagram
// gives no more than its bounded number of commands, and one with a
// malformed message or too many messages runs none of them; the same
// datagram always gives the same commands, and the server queues exactly
// those.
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

// Whether a packet with this result runs anything.
bool RunsSomething(const std::vector<Command>& commands) {
    for (const Command& c : commands)
        if (c.cmd != Cmd::Ignored) return true;
    return false;
}

bool Refuses(const std::vector<Command>& commands) {
    for (const Command& c : commands)
        if (c.cmd == Cmd::Ignored &&
            (c.note.ends_with(": malformed message") || c.note.ends_with(" messages in one packet: none run")))
            return true;
    return false;
}

struct Sender {
    vt::osc::Endpoint from;
    vt::osc::Family on;
    bool allowed;
};

const Sender* Senders() {
    static const uint8_t mapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1};
    static const Sender senders[] = {
        {{vt::osc::IpAddress::V4(127, 0, 0, 1), 50000}, vt::osc::Family::V4, true},
        {{*vt::osc::IpAddress::Parse("::1"), 50000}, vt::osc::Family::V6, true},
        {{vt::osc::IpAddress::V4(192, 168, 1, 9), 50000}, vt::osc::Family::V4, false},
        {{vt::osc::IpAddress::V6(mapped), 50000}, vt::osc::Family::V6, false},
        {{vt::osc::IpAddress::V4(127, 0, 0, 1), 50000}, vt::osc::Family::V6, false},
        {{*vt::osc::IpAddress::Parse("::1"), 50000}, vt::osc::Family::V4, false},
        {{*vt::osc::IpAddress::Parse("::"), 50000}, vt::osc::Family::V6, false},
        {{*vt::osc::IpAddress::Parse("fe80::1"), 50000}, vt::osc::Family::V6, false},
    };
    return senders;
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
    const Sender& sender = Senders()[data[0] & 7];
    const uint8_t* packet = data + 1;
    const std::size_t length = size - 1;

    const vt::osc::PacketResult r = vt::osc::ParsePacket(packet, length);
    FUZZ_CHECK(r.commands.size() <= vt::osc::kMaxMessagesPerPacket + 1, std::to_string(r.commands.size()));
    FUZZ_CHECK(!r.malformed || r.commands.empty(), "a broken packet ran something");
    for (const Command& c : r.commands) CheckCommand(c);
    FUZZ_CHECK(!Refuses(r.commands) || !RunsSomething(r.commands), "a packet refused in part ran something");
    FUZZ_CHECK(Same(vt::osc::ParsePacket(packet, length).commands, r.commands), "two readings differ");

    const auto before = server.counters();
    server.handle(packet, length, sender.from, sender.on);
    std::vector<vt::osc::Inbound> queued;
    while (server.take(queued, 1000)) {
    }
    const auto after = server.counters();
    FUZZ_CHECK(after.received == before.received + 1, "not counted");
    if (!sender.allowed) {
        FUZZ_CHECK(queued.empty() && after.refused == before.refused + 1, "a stranger was let in");
        FUZZ_CHECK(after.malformed == before.malformed && after.ignored == before.ignored, "a stranger's packet was read");
    } else {
        std::vector<Command> got;
        for (auto& in : queued) got.push_back(in.command);
        FUZZ_CHECK(Same(got, r.commands), "the server queued other commands");
    }
    return 0;
}
