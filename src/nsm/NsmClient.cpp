/*
 * Joins a session manager at start-up and then keeps it informed. Join opens the link, announces,
 * and reads datagrams until an open arrives, a deadline passes, the server refuses or vanishes, or
 * the stop descriptor becomes readable; only an open hands the link on, inside the result.
 * PlanOpen decides, before any file is touched, whether the set-up file is read, started fresh or
 * refused. Session then owns the link, answers further requests, and sends is_dirty and is_clean
 * by comparing set-up text with the last loaded or saved copy.
 */
#include "nsm/NsmClient.h"

#include <poll.h>

#include <filesystem>

#include "config/ConfigFiles.h"

namespace vt::nsm {

namespace fs = std::filesystem;

// For example "/s/c" gives "/s/c.ini".
std::string SetupFile(const std::string& path) { return path + ".ini"; }

OpenPlan PlanOpen(const std::string& path) {
    OpenPlan plan;
    if (path.empty()) {
        plan.code = kErrBadProject;
        plan.reason = "the session gave no path";
        return plan;
    }
    const std::string file = SetupFile(path);
    std::error_code ec;
    if (fs::is_directory(file, ec)) {
        plan.code = kErrBadProject;
        plan.reason = file + " is a folder";
        return plan;
    }
    // Something stands at the file's place but FileExists does not accept it, so it is refused
    // with -9 rather than replaced.
    if (config::TargetExists(file)) {
        if (config::FileExists(file)) {
            plan.what = OpenPlan::What::Read;
        } else {
            plan.code = kErrBadProject;
            plan.reason = file + " cannot be read";
        }
        return plan;
    }
    fs::path folder = fs::path(file).parent_path();
    // A bare name such as "c.ini" has no parent, so the current folder is checked instead.
    if (folder.empty()) folder = ".";
    if (!fs::is_directory(folder, ec)) {
        plan.code = kErrCreateFailed;
        plan.reason = "the folder " + folder.string() + " does not exist";
        return plan;
    }
    plan.what = OpenPlan::What::Fresh;
    return plan;
}

namespace {

using Clock = std::chrono::steady_clock;

// Waits until the link has a datagram, the stop descriptor is readable, or
// the deadline passes. True for the stop.
bool WaitFor(const Link& link, int stopFd, Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // At or past the deadline poll is skipped; the caller's Receive then finds nothing and its own
    // clock check ends the wait.
    if (left <= 0) return false;
    pollfd fds[2] = {{link.Fd(), POLLIN, 0}, {stopFd, POLLIN, 0}};
    // One millisecond is added because the cast rounds down: with 2.7 ms left, poll waits 3 ms and
    // so wakes after the deadline, not before it. A poll error or timeout counts as no stop.
    if (::poll(fds, 2, static_cast<int>(left) + 1) <= 0) return false;
    // When both descriptors are readable, the stop wins.
    return (fds[1].revents & POLLIN) != 0;
}

} // namespace

JoinResult Join(const char* url, const std::string& executable, int32_t pid, const JoinOptions& options) {
    JoinResult r;
    if (!url) return r;
    const std::string text = url;
    const auto server = ParseUrl(text);
    if (!server) {
        r.trace.push_back("NSM_URL \"" + text + "\" is not osc.udp://host:port/: not in a session");
        return r;
    }
    std::string why;
    auto link = options.openLink(*server, why);
    if (!link) {
        r.trace.push_back("NSM_URL " + text + ": " + why + ": not in a session");
        return r;
    }
    const auto start = Clock::now();
    const auto since = [&] { return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start); };
    // The send result is not checked; a lost announce ends as the "did not answer" timeout.
    link->Send(Announce(executable, pid));

    // The answer to announce, then open. Anything else meanwhile is
    // passed over (a save before open has nothing to save).
    bool answered = false;
    auto deadline = start + options.answerWait;
    while (true) {
        if (WaitFor(*link, options.stopFd, deadline)) {
            r.outcome = JoinResult::Outcome::Stopped;
            return r;
        }
        bool gone = false;
        auto in = link->Receive(gone);
        if (gone) {
            r.trace.push_back("NSM server at " + text + " is not there: not in a session");
            return r;
        }
        if (!in) {
            if (Clock::now() < deadline) continue;
            r.trace.push_back(answered ? "NSM server at " + text + " answered but sent no open within " +
                                             std::to_string(options.openWait.count() / 1000) + " s: not in a session"
                                       : "NSM server at " + text + " did not answer within " +
                                             std::to_string(options.answerWait.count() / 1000) +
                                             " s: not in a session");
            return r;
        }
        switch (in->kind) {
        case Incoming::Kind::AnnounceReply:
            // A repeated reply changes nothing and, above all, does not push the open deadline
            // further out.
            if (answered) break;
            answered = true;
            r.answered = since();
            // Classify gives an AnnounceReply exactly three texts: message, server name,
            // capabilities.
            r.serverName = in->texts[1];
            r.serverCapabilities = in->texts[2];
            r.trace.push_back("NSM server " + r.serverName + " at " + text + ": " + in->texts[0]);
            // From here the wait is openWait counted from this reply, no longer answerWait counted
            // from the announce.
            deadline = Clock::now() + options.openWait;
            break;
        case Incoming::Kind::AnnounceError:
            r.trace.push_back("NSM server at " + text + " refused us (" + std::to_string(in->code) +
                              "): " + in->texts[0] + ": not in a session");
            return r;
        case Incoming::Kind::Open:
            // It follows the answer; should a network turn them round, it
            // is taken all the same.
            r.opened = since();
            r.open = OpenRequest{in->texts[0], in->texts[1], in->texts[2]};
            // Only this exit keeps the link; on every other return the local is destroyed, which
            // for the UDP link closes the socket.
            r.link = std::move(link);
            r.outcome = JoinResult::Outcome::Opened;
            r.trace.push_back("NSM open: session \"" + r.open.sessionName + "\", client " + r.open.clientId +
                              ", " + SetupFile(r.open.path));
            return r;
        case Incoming::Kind::Malformed:
            r.trace.push_back("NSM message ignored: " + (in->texts.empty() ? std::string() : in->texts[0]));
            break;
        // Other, Save and SessionIsLoaded are passed over while waiting.
        default:
            break;
        }
    }
}

Session::Session(std::unique_ptr<Link> link, OpenRequest open) : link_(std::move(link)), open_(std::move(open)) {}

Session::Action Session::Take(const Incoming& in, std::string& traceLine) {
    switch (in.kind) {
    case Incoming::Kind::Save:
        return Action::Save;
    case Incoming::Kind::SessionIsLoaded:
        return Action::None;
    case Incoming::Kind::Open:
        // Refused with -1 over the link at once; the caller only traces the line.
        Answer(kOpen, false, kErrGeneral, "Velotrak changes sessions only by a restart");
        traceLine = "NSM open refused: already in session \"" + open_.sessionName + "\"";
        return Action::Trace;
    case Incoming::Kind::Malformed:
        traceLine = "NSM message ignored: " + (in.texts.empty() ? std::string() : in.texts[0]);
        return Action::Trace;
    default:
        return Action::None;
    }
}

void Session::Answer(const char* address, bool ok, int32_t code, const std::string& text) {
    link_->Send(ok ? Reply(address, text) : Error(address, code, text));
}

void Session::Loaded(const std::string& text) {
    // This becomes the new baseline that a later Check compares against.
    clean_ = text;
    dirty_ = false;
}

void Session::Saved(const std::string& text) {
    Loaded(text);
    // is_clean goes after every save, even when is_dirty was never sent.
    link_->Send(IsClean());
}

void Session::Check(const std::string& text) {
    // Once dirty, nothing more is sent until Loaded or Saved; text changed back to the baseline
    // does not send is_clean.
    if (dirty_ || text == clean_) return;
    dirty_ = true;
    link_->Send(IsDirty());
}

} // namespace vt::nsm
