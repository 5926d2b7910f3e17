/*
 * Translates between OSC datagrams and NSM's meaning. The builders make outgoing messages; Decode
 * checks the raw bytes, lets liblo parse them into a Message and passes it to Classify, which
 * matches address and argument types and sorts it into an Incoming kind. ParseUrl reads NSM_URL
 * into host and port, and Describe turns any message into one printable trace line.
 */
#include "nsm/NsmProtocol.h"

#include <lo/lo_lowlevel.h>
#include <lo/lo_osc_types.h>

#include <cstring>
#include <memory>

namespace vt::nsm {

namespace {

Message Make(const char* address, std::vector<Arg> args = {}) { return Message{address, std::move(args)}; }

// The argument types of a message as OSC writes them ("ss", "is").
std::string Types(const Message& m) {
    std::string t;
    // Each int32 gives 'i' and each string 's': arguments {"x", 3} give "si".
    for (const Arg& a : m.args) t += std::holds_alternative<int32_t>(a) ? 'i' : 's';
    return t;
}

// Throws on an int32 argument; callers use it only where Types showed a string.
const std::string& Text(const Message& m, std::size_t i) { return std::get<std::string>(m.args[i]); }

Incoming Malformed(const Message& m) {
    Incoming in;
    in.kind = Incoming::Kind::Malformed;
    in.texts = {Describe(m)};
    return in;
}

} // namespace

Message Announce(const std::string& executable, int32_t pid) {
    // The argument types are "sssiii", in the order the announce address expects.
    return Make(kAnnounce, {std::string(kAppName), std::string(kCapabilities), executable, kApiMajor, kApiMinor, pid});
}

Message Reply(const std::string& path, const std::string& text) { return Make("/reply", {path, text}); }

Message Error(const std::string& path, int32_t code, const std::string& text) {
    return Make("/error", {path, code, text});
}

Message IsDirty() { return Make("/nsm/client/is_dirty"); }
Message IsClean() { return Make("/nsm/client/is_clean"); }

Incoming Classify(const Message& m) {
    Incoming in;
    const std::string types = Types(m);
    // types[0] is read only after the arguments proved non-empty; a reply or error about any other
    // address falls through to Other.
    const bool aboutAnnounce = !m.args.empty() && types[0] == 's' && Text(m, 0) == kAnnounce;
    if (m.address == "/reply" && aboutAnnounce) {
        // message, server name, capabilities; a server may add more.
        if (types.compare(0, 4, "ssss") != 0) return Malformed(m);
        in.kind = Incoming::Kind::AnnounceReply;
        in.texts = {Text(m, 1), Text(m, 2), Text(m, 3)};
    } else if (m.address == "/error" && aboutAnnounce) {
        // Here the types must match exactly.
        if (types != "sis") return Malformed(m);
        in.kind = Incoming::Kind::AnnounceError;
        in.code = std::get<int32_t>(m.args[1]);
        in.texts = {Text(m, 2)};
    } else if (m.address == kOpen) {
        if (types != "sss") return Malformed(m);
        in.kind = Incoming::Kind::Open;
        in.texts = {Text(m, 0), Text(m, 1), Text(m, 2)};
    } else if (m.address == kSave) {
        if (!types.empty()) return Malformed(m);
        in.kind = Incoming::Kind::Save;
    } else if (m.address == "/nsm/client/session_is_loaded") {
        in.kind = Incoming::Kind::SessionIsLoaded;
    } else {
        // The kind stays Other, with the description as its one text.
        in.texts = {Describe(m)};
    }
    return in;
}

Incoming Decode(const uint8_t* data, std::size_t size) {
    Incoming bad;
    bad.kind = Incoming::Kind::Malformed;
    bad.texts = {"not an OSC message (" + std::to_string(size) + " bytes)"};
    // Bytes that cannot be a single OSC message are refused before liblo sees them: an empty or
    // unpadded datagram, or one not starting with '/', which also turns away every bundle.
    if (size == 0 || size % 4 != 0 || data[0] != '/') return bad;
    int error = 0;
    // The deleter frees the liblo message on every return below.
    std::unique_ptr<std::remove_pointer_t<lo_message>, void (*)(lo_message)> m(
        lo_message_deserialise(const_cast<uint8_t*>(data), size, &error), &lo_message_free);
    if (!m) return bad;
    Message message;
    message.address = reinterpret_cast<const char*>(data);  // checked terminated by liblo
    const char* types = lo_message_get_types(m.get());
    lo_arg** argv = lo_message_get_argv(m.get());
    const int argc = lo_message_get_argc(m.get());
    bool otherType = false;
    for (int i = 0; i < argc; ++i) {
        if (types[i] == LO_INT32) {
            int32_t v;
            std::memcpy(&v, argv[i], sizeof v);  // liblo's pointers are only 4-byte aligned
            message.args.emplace_back(v);
        } else if (types[i] == LO_STRING || types[i] == LO_SYMBOL) {
            message.args.emplace_back(std::string(reinterpret_cast<const char*>(argv[i])));
        } else {
            // Nothing of the protocol takes other types: a placeholder keeps
            // the count, and the message is refused below.
            message.args.emplace_back(std::string());
            otherType = true;
        }
    }
    Incoming in = Classify(message);
    // A stray type refuses only a message that Classify recognised or marked malformed; an unknown
    // address stays Other and is passed over.
    if (otherType && in.kind != Incoming::Kind::Other) {
        bad.texts = {message.address + ": an argument of a type the protocol does not use"};
        return bad;
    }
    return in;
}

std::optional<ServerUrl> ParseUrl(const std::string& url) {
    constexpr std::string_view scheme = "osc.udp://";
    if (url.compare(0, scheme.size(), scheme) != 0) return std::nullopt;
    std::string rest = url.substr(scheme.size());
    // One trailing slash is dropped; any other slash, as in "h:1//", refuses the URL.
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    if (rest.find('/') != std::string::npos) return std::nullopt;
    ServerUrl out;
    std::size_t colon;
    if (!rest.empty() && rest[0] == '[') {
        const std::size_t close = rest.find(']');
        // For bracketed IPv6 such as "[::1]:7000", close is 4, the host is "::1" and the port
        // starts at index 6.
        if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') return std::nullopt;
        out.host = rest.substr(1, close - 1);
        colon = close + 1;
    } else {
        // The last colon splits host and port; an unbracketed host that still holds a colon is
        // refused.
        colon = rest.rfind(':');
        if (colon == std::string::npos) return std::nullopt;
        out.host = rest.substr(0, colon);
        if (out.host.find(':') != std::string::npos) return std::nullopt;  // IPv6 needs brackets
    }
    const std::string port = rest.substr(colon + 1);
    // At most five digits keeps value small; "65536" and "0" then fail the range check, while
    // "00080" gives 80.
    if (out.host.empty() || port.empty() || port.size() > 5) return std::nullopt;
    long value = 0;
    for (char c : port) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) return std::nullopt;
    for (char c : out.host)
        if (static_cast<unsigned char>(c) <= ' ' || c == '@' || c == '?' || c == '#') return std::nullopt;
    out.port = static_cast<uint16_t>(value);
    return out;
}

std::string Describe(const Message& m) {
    std::string out = m.address;
    for (const Arg& a : m.args) {
        if (const auto* i = std::get_if<int32_t>(&a)) {
            out += " " + std::to_string(*i);
        } else {
            std::string shown;
            // Strings are cut to 200 chars, and control bytes and DEL become '?'; bytes from 0x80
            // up are kept.
            for (char c : std::get<std::string>(a).substr(0, 200))
                shown += (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) ? c : '?';
            out += " \"" + shown + "\"";
        }
    }
    return out;
}

} // namespace vt::nsm
