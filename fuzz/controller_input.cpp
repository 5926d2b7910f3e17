// The controller port's decoding and the bindings' lookup over arbitrary
// bytes. Layout: byte 0 gives the number of bindings (its low 4 bits), then
// four bytes per binding (command index, kind, number, channel), then
// messages, each a length byte (its low 6 bits) and that many bytes, as
// the MIDI system hands them over one per call. Checked after every input:
// every event is in range; a controller's events alternate press, release,
// press...; a release runs nothing and a press runs the binding on its
// channel, else the any-channel one; the same messages decode the same
// again; the table survives its file lines unchanged.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "control/Bindings.h"
#include "control/ControlEvents.h"
#include "control/ControllerFile.h"

namespace {

using namespace vt::control;

std::string Describe(const Event& e) {
    return "kind " + std::to_string(static_cast<int>(e.kind)) + " number " + std::to_string(e.number) + " channel " +
           std::to_string(e.channel) + (e.press ? " press" : " release");
}

Bindings TakeBindings(vt::fuzz::ByteStream& in) {
    Bindings b;
    const auto& all = AllCommands();
    const auto mmcs = MmcCommands();
    const int count = in.take() & 0x0F;
    for (int i = 0; i < count; ++i) {
        const Command c = all[in.take() % all.size()];
        const auto kind = static_cast<EventKind>(in.take() % 4);
        const uint8_t number = in.take();
        const uint8_t channel = in.take();
        Trigger t;
        if (kind == EventKind::Mmc)
            t = {kind, mmcs[number % mmcs.size()].command, kAnyChannel};
        else
            t = {kind, static_cast<uint8_t>(number & 0x7F), static_cast<uint8_t>(channel % 17)};
        b.bind(c, t);
    }
    return b;
}

void CheckEvent(const Event& e) {
    FUZZ_CHECK(e.number <= 127, Describe(e));
    if (e.kind == EventKind::Mmc) {
        FUZZ_CHECK(e.channel == 0 && e.press && IsValid(TriggerOf(e)), Describe(e));
    } else {
        FUZZ_CHECK(e.channel >= 1 && e.channel <= 16, Describe(e));
        FUZZ_CHECK(e.kind != EventKind::Program || e.press, Describe(e));
    }
    const Trigger t = TriggerOf(e);
    FUZZ_CHECK(TriggerFromId(TriggerId(t)) == t, Describe(e) + " as " + TriggerId(t));
    FUZZ_CHECK(!TriggerText(t).empty(), Describe(e));
}

// What lookup must give: the binding on the event's channel, else the one
// on any channel; nothing for a release.
std::optional<Command> Expected(const Bindings& b, const Event& e) {
    if (!e.press) return std::nullopt;
    std::optional<Command> any;
    for (const auto& binding : b.bindings()) {
        const Trigger& t = binding.trigger;
        if (t.kind != e.kind || t.number != e.number) continue;
        if (t.channel == e.channel && e.kind != EventKind::Mmc) return binding.command;
        if (t.channel == kAnyChannel) any = binding.command;
    }
    return any;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    vt::fuzz::ByteStream in(data, size);
    const Bindings bindings = TakeBindings(in);

    std::vector<std::string> messages;
    while (!in.empty()) messages.push_back(in.take(in.take() & 0x3F));

    Decoder decoder;
    std::vector<Event> events;
    std::size_t bytes = 0;
    for (const std::string& m : messages) {
        // A buffer of exactly the message's size, so a read past its end
        // shows under the address sanitizer.
        std::vector<uint8_t> copy(m.begin(), m.end());
        decoder.decode(copy.data(), copy.size(), events);
        bytes += m.size();
    }
    FUZZ_CHECK(events.size() <= bytes, std::to_string(events.size()) + " events from " + std::to_string(bytes));

    std::map<std::pair<int, int>, bool> pedalDown;  // (channel, controller) -> high
    for (const Event& e : events) {
        CheckEvent(e);
        if (e.kind == EventKind::CC) {
            bool& down = pedalDown[{e.channel, e.number}];
            FUZZ_CHECK(e.press != down, Describe(e) + ": no crossing");
            down = e.press;
        }
        FUZZ_CHECK(bindings.lookup(e) == Expected(bindings, e), Describe(e));
    }

    Decoder again;
    std::vector<Event> second;
    for (const std::string& m : messages)
        again.decode(reinterpret_cast<const uint8_t*>(m.data()), m.size(), second);
    FUZZ_CHECK(second == events, "two readings differ");

    const std::vector<std::string> lines = WriteControllerLines("port", bindings);
    const ControllerSettings back = ReadControllerLines(lines);
    FUZZ_CHECK(back.skipped.empty(), back.skipped.empty() ? "" : back.skipped.front().line);
    FUZZ_CHECK(WriteControllerLines("port", back.bindings) == lines, "the file lines changed the table");
    return 0;
}
