#include "osc/OscPacket.h"

#include <lo/lo_lowlevel.h>
#include <lo/lo_osc_types.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

namespace vt::osc {

namespace {

constexpr std::string_view kPrefix = "/velotrak/";

// What a command takes.
enum class Args { None, Int, OptionalPort };

struct AddressForm {
    Cmd cmd;
    const char* address;
    Args args;
    int32_t low, high;   // Int: the range; OptionalPort: the port's range
    bool nonZero;        // Int: 0 is not allowed inside the range (step)
};

constexpr AddressForm kAddresses[] = {
    {Cmd::Play, "/velotrak/play", Args::None, 0, 0, false},
    {Cmd::Stop, "/velotrak/stop", Args::None, 0, 0, false},
    {Cmd::FF, "/velotrak/ff", Args::None, 0, 0, false},
    {Cmd::Rew, "/velotrak/rew", Args::None, 0, 0, false},
    {Cmd::Rec, "/velotrak/rec", Args::None, 0, 0, false},
    {Cmd::Jog, "/velotrak/jog", Args::None, 0, 0, false},
    {Cmd::Step, "/velotrak/step", Args::Int, -1, 1, true},
    {Cmd::Locate, "/velotrak/locate", Args::Int, 1, 5, false},
    {Cmd::Capture, "/velotrak/capture", Args::Int, 1, 5, false},
    {Cmd::Track, "/velotrak/track", Args::Int, 1, 24, false},
    {Cmd::PunchIn, "/velotrak/punch/in", Args::Int, 0, 1, false},
    {Cmd::PunchOut, "/velotrak/punch/out", Args::Int, 0, 1, false},
    {Cmd::Loop, "/velotrak/loop", Args::Int, 0, 1, false},
    {Cmd::Reset, "/velotrak/reset", Args::None, 0, 0, false},
    {Cmd::Subscribe, "/velotrak/subscribe", Args::OptionalPort, 1, 65535, false},
    {Cmd::Unsubscribe, "/velotrak/unsubscribe", Args::OptionalPort, 1, 65535, false},
};

const AddressForm* FindAddress(std::string_view address) {
    for (const AddressForm& s : kAddresses)
        if (address == s.address) return &s;
    return nullptr;
}

// Printable, and not too long for one trace line.
std::string Shown(std::string_view text, std::size_t limit) {
    std::string out;
    for (char c : text.substr(0, limit)) out += (c >= 0x20 && c < 0x7F) ? c : '?';
    if (text.size() > limit) out += "...";
    return out;
}

struct MessageDeleter {
    void operator()(lo_message m) const { lo_message_free(m); }
};
using MessagePtr = std::unique_ptr<std::remove_pointer_t<lo_message>, MessageDeleter>;

// liblo's argument pointers are 4-byte aligned, less than its lo_arg union
// asks for: the values are copied out as bytes, never read through it.
int32_t Int32(const lo_arg* a) {
    int32_t v;
    std::memcpy(&v, a, sizeof v);
    return v;
}
float Float(const lo_arg* a) {
    float v;
    std::memcpy(&v, a, sizeof v);
    return v;
}
const char* Text(const lo_arg* a) { return reinterpret_cast<const char*>(a); }

// "/velotrak/locate ,i 9" as the trace shows it.
std::string Describe(std::string_view address, const char* types, lo_arg** argv, int argc) {
    std::string out = Shown(address, 64) + " ," + Shown(types, 16);
    for (int i = 0; i < argc && i < 4; ++i) {
        char buffer[48];
        const lo_arg* a = argv[i];
        switch (types[i]) {
        case LO_INT32: std::snprintf(buffer, sizeof buffer, " %d", Int32(a)); break;
        case LO_FLOAT: std::snprintf(buffer, sizeof buffer, " %g", static_cast<double>(Float(a))); break;
        case LO_STRING:
        case LO_SYMBOL: std::snprintf(buffer, sizeof buffer, " \"%s\"", Shown(Text(a), 24).c_str()); break;
        default: std::snprintf(buffer, sizeof buffer, " <%c>", types[i]); break;
        }
        out += buffer;
    }
    if (argc > 4) out += " ...";
    return out;
}

// An integer argument: an int32, or a float holding a whole number.
bool IntegerArg(char type, const lo_arg* a, int32_t& out) {
    if (type == LO_INT32) {
        out = Int32(a);
        return true;
    }
    if (type == LO_FLOAT) {
        const float f = Float(a);
        if (!std::isfinite(f) || f != std::floor(f) || f < -2147483648.0f || f >= 2147483648.0f) return false;
        out = static_cast<int32_t>(f);
        return true;
    }
    return false;
}

Command Ignore(std::string note) {
    Command c;
    c.note = std::move(note);
    return c;
}

// One message, `size` bytes from `data`. False when it is not OSC.
bool Message(const uint8_t* data, std::size_t size, PacketResult& r) {
    int error = 0;
    MessagePtr m(lo_message_deserialise(const_cast<uint8_t*>(data), size, &error));
    if (!m) {
        // Not OSC. Our own address with broken arguments is still worth a
        // trace line; anything else is noise.
        const std::size_t n = strnlen(reinterpret_cast<const char*>(data), size);
        const std::string_view address(reinterpret_cast<const char*>(data), n);
        if (address.substr(0, kPrefix.size()) == kPrefix)
            r.commands.push_back(Ignore(Shown(address, 64) + ": malformed message"));
        else
            r.malformed = true;
        return false;
    }
    // Deserialising checked that the address is a terminated string.
    const std::string_view address(reinterpret_cast<const char*>(data));
    if (address.substr(0, kPrefix.size()) != kPrefix) {
        ++r.foreign;
        return true;
    }
    const char* types = lo_message_get_types(m.get());
    const int argc = lo_message_get_argc(m.get());
    lo_arg** argv = lo_message_get_argv(m.get());
    if (!types) types = "";
    const AddressForm* form = FindAddress(address);
    if (!form) {
        r.commands.push_back(Ignore(Describe(address, types, argv, argc) + ": unknown address"));
        return true;
    }
    Command c;
    c.cmd = form->cmd;
    int32_t v = 0;
    switch (form->args) {
    case Args::None:
        if (argc == 0) break;
        if (argc == 1 && IntegerArg(types[0], argv[0], v)) {
            if (v == 0) return true;  // a button let go
            break;
        }
        if (argc == 1 && types[0] == LO_FLOAT && std::isfinite(Float(argv[0]))) {
            if (Float(argv[0]) == 0.0f) return true;
            break;
        }
        r.commands.push_back(Ignore(Describe(address, types, argv, argc) + ": takes no argument"));
        return true;
    case Args::Int:
        if (argc != 1 || !IntegerArg(types[0], argv[0], v)) {
            r.commands.push_back(Ignore(Describe(address, types, argv, argc) + ": takes one integer"));
            return true;
        }
        if (v < form->low || v > form->high || (form->nonZero && v == 0)) {
            const std::string range = form->nonZero ? "-1 or 1"
                                                    : std::to_string(form->low) + " to " + std::to_string(form->high);
            r.commands.push_back(Ignore(Describe(address, types, argv, argc) + ": out of range (" + range + ")"));
            return true;
        }
        c.value = v;
        c.hasValue = true;
        break;
    case Args::OptionalPort:
        if (argc == 0) break;
        if (argc != 1 || !IntegerArg(types[0], argv[0], v)) {
            r.commands.push_back(Ignore(Describe(address, types, argv, argc) + ": takes one port number or none"));
            return true;
        }
        if (v < form->low || v > form->high) {
            r.commands.push_back(Ignore(Describe(address, types, argv, argc) + ": port out of range (1 to 65535)"));
            return true;
        }
        c.value = v;
        c.hasValue = true;
        break;
    }
    r.commands.push_back(std::move(c));
    return true;
}

uint32_t BigEndian32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           static_cast<uint32_t>(p[3]);
}

constexpr uint8_t kBundleTag[8] = {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0};

struct Span {
    const uint8_t* data;
    std::size_t size;
};

// The messages of an element, in order; false when its bundle structure is
// broken anywhere.
bool Collect(const uint8_t* data, std::size_t size, int depth, std::vector<Span>& out) {
    if (size < sizeof kBundleTag || std::memcmp(data, kBundleTag, sizeof kBundleTag) != 0) {
        out.push_back({data, size});
        return true;
    }
    // "#bundle", an 8-byte time tag, then elements: a 4-byte size and that
    // many bytes each.
    if (depth >= kMaxBundleDepth || size < 16) return false;
    std::size_t at = 16;
    while (at < size) {
        if (size - at < 4) return false;
        const uint32_t n = BigEndian32(data + at);
        at += 4;
        if (n == 0 || n % 4 != 0 || n > size - at) return false;
        if (!Collect(data + at, n, depth + 1, out)) return false;
        at += n;
    }
    return true;
}

} // namespace

const char* Address(Cmd cmd) {
    for (const AddressForm& s : kAddresses)
        if (s.cmd == cmd) return s.address;
    return "";
}

PacketResult ParsePacket(const uint8_t* data, std::size_t size) {
    PacketResult r;
    if (size == 0 || size % 4 != 0) {
        r.malformed = true;
        return r;
    }
    // A bundle broken anywhere runs nothing of itself.
    std::vector<Span> spans;
    if (!Collect(data, size, 0, spans)) {
        r.malformed = true;
        return r;
    }
    // Nor does one with more messages than are taken.
    if (spans.size() > kMaxMessagesPerPacket) {
        r.commands.push_back(
            Ignore("more than " + std::to_string(kMaxMessagesPerPacket) + " messages in one packet: none run"));
        return r;
    }
    bool broken = false;
    for (const Span& span : spans) broken |= !Message(span.data, span.size, r);
    // Nor does one with anything in it that is not OSC at all; a broken
    // message of ours leaves its trace line, and only that.
    if (r.malformed) r.commands.clear();
    if (broken) std::erase_if(r.commands, [](const Command& c) { return c.cmd != Cmd::Ignored; });
    return r;
}

} // namespace vt::osc
