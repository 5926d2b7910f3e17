// The controller's lines of a set-up file, under a section line of their
// own after every other section:
//
//   [Controller]
//   ControlPort=<port name as the port list shows it>
//   Bind=<command>,<event>
//   Bind=<command>,<event>
//
// <command> is a command's file name (CommandId: play, stop, ff, rew, rec,
// punch_toggle, punch_in, punch_out, loop, loc1..loc5, capture1..capture5,
// jog, step_back, step_forward, arm1..arm24, midi_reset).
// <event> is, in lower case with no blanks:
//   note:<0..127>:<channel>      Note On / Note Off of that note number
//   cc:<0..127>:<channel>        Control Change of that controller
//   program:<0..127>:<channel>   Program Change to that program, as sent
//   mmc:<command>                stop, play, deferred_play, fast_forward,
//                                rewind, record_strobe, record_exit, locate
// <channel> is 1..16 or "any". Numbers are plain decimal without leading
// zeros or signs. Everything after "=" is the value, as the file's other
// keys; the command and the event are split at the first comma.
#include "control/ControllerFile.h"

#include <charconv>

namespace vt::control {

namespace {

constexpr std::string_view kBind = "Bind";
constexpr std::string_view kControlPort = "ControlPort";

struct KindId {
    EventKind kind;
    std::string_view id;
};
constexpr KindId kKinds[] = {
    {EventKind::Note, "note"},
    {EventKind::CC, "cc"},
    {EventKind::Program, "program"},
};

// A plain decimal number low..high: digits only, no leading zero.
std::optional<int> Number(std::string_view text, int low, int high) {
    if (text.empty() || (text.size() > 1 && text.front() == '0')) return std::nullopt;
    int n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size() || text.front() == '-' || n < low || n > high)
        return std::nullopt;
    return n;
}

} // namespace

std::string TriggerId(const Trigger& t) {
    if (!IsValid(t)) return {};
    if (t.kind == EventKind::Mmc) {
        for (const MmcCommand& m : MmcCommands())
            if (m.command == t.number) return "mmc:" + std::string(m.id);
        return {};
    }
    for (const KindId& k : kKinds)
        if (k.kind == t.kind)
            return std::string(k.id) + ":" + std::to_string(t.number) + ":" +
                   (t.channel == kAnyChannel ? std::string("any") : std::to_string(t.channel));
    return {};
}

std::optional<Trigger> TriggerFromId(std::string_view id) {
    const std::size_t colon = id.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view kind = id.substr(0, colon);
    const std::string_view rest = id.substr(colon + 1);
    if (kind == "mmc") {
        for (const MmcCommand& m : MmcCommands())
            if (rest == m.id) return Trigger{EventKind::Mmc, m.command, kAnyChannel};
        return std::nullopt;
    }
    for (const KindId& k : kKinds) {
        if (kind != k.id) continue;
        const std::size_t second = rest.find(':');
        if (second == std::string_view::npos) return std::nullopt;
        const auto number = Number(rest.substr(0, second), 0, 127);
        const std::string_view channel = rest.substr(second + 1);
        const auto ch = channel == "any" ? std::optional<int>(kAnyChannel) : Number(channel, 1, 16);
        if (!number || !ch) return std::nullopt;
        return Trigger{k.kind, static_cast<uint8_t>(*number), static_cast<uint8_t>(*ch)};
    }
    return std::nullopt;
}

std::vector<std::string> WriteControllerLines(const std::string& port, const Bindings& bindings) {
    std::vector<std::string> out;
    if (!port.empty()) out.push_back(std::string(kControlPort) + "=" + port);
    for (const Bindings::Binding& b : bindings.bindings())
        out.push_back(std::string(kBind) + "=" + CommandId(b.command) + "," + TriggerId(b.trigger));
    return out;
}

ControllerSettings ReadControllerLines(const std::vector<std::string>& lines) {
    ControllerSettings s;
    for (const std::string& line : lines) {
        if (line.empty() || line.front() == ';') continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string_view key = std::string_view(line).substr(0, eq);
        const std::string_view value = std::string_view(line).substr(eq + 1);
        if (key == kControlPort) {
            s.port = std::string(value);
            continue;
        }
        if (key != kBind) continue;
        const std::size_t comma = value.find(',');
        if (comma == std::string_view::npos) {
            s.skipped.push_back({line, "no comma between command and event"});
            continue;
        }
        const auto command = CommandFromId(value.substr(0, comma));
        if (!command) {
            s.skipped.push_back({line, "unknown command \"" + std::string(value.substr(0, comma)) + "\""});
            continue;
        }
        const auto trigger = TriggerFromId(value.substr(comma + 1));
        if (!trigger) {
            s.skipped.push_back({line, "unknown event \"" + std::string(value.substr(comma + 1)) + "\""});
            continue;
        }
        s.bindings.bind(*command, *trigger);
    }
    return s;
}

} // namespace vt::control
