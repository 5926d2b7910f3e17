#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "osc/Feedback.h"

// The messages of a session manager's protocol (NSM, API 1.1), as Velotrak
// sends and takes them. A session manager starts its programs with the
// environment variable NSM_URL naming its OSC address; each announces
// itself, is told where its state lives (open), saves it on request (save)
// and is ended with SIGTERM.
namespace vt::nsm {

// One OSC message: an address and its int32 and string arguments (the
// remote control's message type, encoded the same way).
using Message = osc::Feedback;
using Arg = std::variant<int32_t, std::string>;

inline constexpr const char* kAppName = "Velotrak";
// The capabilities we announce: the set-up is told dirty and clean. A
// session cannot be changed without a restart (the MIDI clients are named
// after it), so there is no ":switch:".
inline constexpr const char* kCapabilities = ":dirty:";
inline constexpr int32_t kApiMajor = 1;
inline constexpr int32_t kApiMinor = 1;

// Error codes of /error answers.
enum ErrorCode : int32_t {
    kErrGeneral = -1,
    kErrNoSuchFile = -5,
    kErrBadProject = -9,
    kErrCreateFailed = -10,
};

// /nsm/server/announce s:app_name s:capabilities s:executable_name
//                      i:api_major i:api_minor i:pid
Message Announce(const std::string& executable, int32_t pid);
// /reply s:path s:message   (path: the address answered, "/nsm/client/open")
Message Reply(const std::string& path, const std::string& text);
// /error s:path i:code s:message
Message Error(const std::string& path, int32_t code, const std::string& text);
// /nsm/client/is_dirty and /nsm/client/is_clean, no arguments.
Message IsDirty();
Message IsClean();

inline constexpr const char* kOpen = "/nsm/client/open";
inline constexpr const char* kSave = "/nsm/client/save";
inline constexpr const char* kAnnounce = "/nsm/server/announce";

// What a message from the server asks or tells.
struct Incoming {
    enum class Kind {
        AnnounceReply,    // /reply "/nsm/server/announce" s:message s:server_name s:capabilities
        AnnounceError,    // /error "/nsm/server/announce" i:code s:message
        Open,             // /nsm/client/open s:path s:session_name s:client_id
        Save,             // /nsm/client/save
        SessionIsLoaded,  // /nsm/client/session_is_loaded
        Other,            // anything else (other replies, unknown addresses): passed over
        Malformed,        // not an OSC message, or one of the above with wrong arguments
    };
    Kind kind = Kind::Other;
    int32_t code = 0;     // AnnounceError
    // AnnounceReply: message, server name, capabilities.
    // AnnounceError: message. Open: path, session name, client id.
    // Malformed and Other: a description for the trace.
    std::vector<std::string> texts;
};

// Decodes one datagram. A bundle is taken as malformed: session managers
// send single messages.
Incoming Decode(const uint8_t* data, std::size_t size);
Incoming Classify(const Message& m);

// The server's address from NSM_URL, "osc.udp://HOST:PORT/" (the trailing
// slash may be missing; HOST may be a name, a dotted IPv4 address or an
// IPv6 address in brackets). Nothing for anything else: another protocol,
// no port, a port outside 1..65535, text after the slash.
struct ServerUrl {
    std::string host;
    uint16_t port = 0;
    friend bool operator==(const ServerUrl&, const ServerUrl&) = default;
};
std::optional<ServerUrl> ParseUrl(const std::string& url);

// A message as one trace line: /nsm/client/open "/a/b" "s" "id".
std::string Describe(const Message& m);

} // namespace vt::nsm
