#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nsm/NsmLink.h"
#include "nsm/NsmProtocol.h"

namespace vt::nsm {

// What /nsm/client/open gave.
struct OpenRequest {
    std::string path;         // everything of ours goes at path: the file path + ".ini"
    std::string sessionName;  // shown in the window's title
    std::string clientId;     // the MIDI clients' name
};

// Where the set-up of a session lives: path + ".ini".
std::string SetupFile(const std::string& path);

// What opening a session's path means for its set-up file.
struct OpenPlan {
    enum class What {
        Read,    // the file exists: read it as the set-up
        Fresh,   // no file yet: the built-in defaults, the file written at the first save
        Refuse,  // answered with /error `code` `reason`
    };
    What what = What::Refuse;
    int32_t code = 0;
    std::string reason;
};
// Nothing is created or written here. A path whose folder does not exist is
// refused (-10, the file could not be created there); a folder, or a file
// that cannot be read, standing at the file's place is refused (-9).
OpenPlan PlanOpen(const std::string& path);

// Joining a session at start-up: announce, wait for the server's answer,
// then for open. Any failure leaves the program outside a session, with
// lines for the trace saying why.
struct JoinOptions {
    std::chrono::milliseconds answerWait{3000};  // announce to answer
    std::chrono::milliseconds openWait{10000};   // answer to open
    int stopFd = -1;  // readable when the program is asked to end (StopSignals::Fd)
    std::function<std::unique_ptr<Link>(const ServerUrl&, std::string&)> openLink = &OpenLink;
};

struct JoinResult {
    enum class Outcome {
        Outside,  // no session: NSM_URL unset, malformed or silent, or the server refused
        Opened,   // open arrived: `link` and `open` are set
        Stopped,  // stopFd became readable while waiting
    };
    Outcome outcome = Outcome::Outside;
    std::unique_ptr<Link> link;
    OpenRequest open;
    std::string serverName, serverCapabilities;
    std::vector<std::string> trace;
    std::chrono::microseconds answered{0}, opened{0};  // from the announce
};

// `url` is NSM_URL (null when unset); `executable` is argv[0] as launched.
JoinResult Join(const char* url, const std::string& executable, int32_t pid, const JoinOptions& options = {});

// A session joined: answers the server, and tells it when the set-up
// differs from what was last loaded or saved.
class Session {
public:
    Session(std::unique_ptr<Link> link, OpenRequest open);

    const OpenRequest& open() const { return open_; }
    std::string setupFile() const { return SetupFile(open_.path); }
    Link& link() { return *link_; }

    // What the window must do about a message from the server. A second
    // open is answered here (a session cannot be switched without a
    // restart); session_is_loaded needs nothing.
    enum class Action { None, Save, Trace };
    Action Take(const Incoming& in, std::string& traceLine);

    // The answer to `address` ("/nsm/client/open", "/nsm/client/save"): a
    // /reply with `text` when ok, else an /error with `code` and `text`.
    void Answer(const char* address, bool ok, int32_t code, const std::string& text);

    // The set-up's text as a save writes it, after open, after a save, and
    // whenever it may have changed. is_dirty goes once when it first differs
    // from what was loaded or saved; is_clean after each save.
    void Loaded(const std::string& text);
    void Saved(const std::string& text);
    void Check(const std::string& text);
    bool dirty() const { return dirty_; }

private:
    std::unique_ptr<Link> link_;
    OpenRequest open_;
    std::string clean_;
    bool dirty_ = false;
};

} // namespace vt::nsm
