#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "app/WaitLimit.h"
#include "locate/LocateTime.h"
#include "osc/Feedback.h"
#include "osc/OscServer.h"
#include "osc/Subscribers.h"

namespace vt::ui {
class MainFrm;

// The remote control: an OSC server on a UDP port that a configuration
// file names, off otherwise. Commands are run through the handlers of the
// matching clicks and keys, on the window thread, one handler at a time;
// subscribers are told what the window shows.
class RemoteControl {
public:
    explicit RemoteControl(MainFrm& f);
    ~RemoteControl();

    // Seams: the socket (the system's UDP sockets by default), the clock of
    // the subscriptions and of the commands' waiting in milliseconds (the
    // server's thread reads it too), and what counts as this machine
    // (empty: 127.0.0.0/8 over IPv4 and ::1 over IPv6).
    osc::SocketFactory SocketFactory;
    std::function<int64_t()> NowMs;
    std::vector<osc::AddressRange> LocalRanges;

    // The keys OscPort and OscAllow of a configuration file read to its
    // end; nothing for a key the file does not have (off, this machine
    // only). Starts, restarts or stops the server as they say; the same
    // settings again leave a running server and its subscribers alone.
    void Configure(const std::optional<std::string>& OscPort, const std::optional<std::string>& OscAllow);
    // Closes the port (shutdown).
    void Stop();

    // The settings as a save writes them: 0 and "" when not set.
    uint16_t portSetting() const { return portSetting_; }
    const std::string& allowSetting() const { return allowSetting_; }
    bool running() const { return server_ && server_->running(); }
    uint16_t port() const { return running() ? server_->port() : 0; }
    osc::Counters counters() const { return server_ ? server_->counters() : osc::Counters{}; }
    std::size_t waitingCommands() const { return server_ ? server_->waiting() : 0; }
    // Commands dropped since the server started because they waited too
    // long behind a box (see WaitLimit).
    uint64_t lateCommands() const { return late_.dropped(); }
    std::size_t subscriberCount() const { return subscribers_.size(); }
    std::vector<osc::Endpoint> subscribers() const { return subscribers_.endpoints(); }

    // Options > "Remote Control": tells whether the server runs, on which
    // port, for whom, and what it has received.
    void menuRemoteControl_Click();
    std::string StatusText();

    // The event of the server: runs the commands that wait, in order.
    void OscInput_Message();
    // Tells the subscribers what changed since they were last told. The
    // window runs it after every handler.
    void Publish();

    // The state subscribers are told about, as the window shows it now.
    osc::RemoteState CurrentState() const;

private:
    // What the state is made of, as the window holds it: as cheap to take
    // and compare after every handler as the state is dear to build.
    struct Shown {
        QString time, message, loc5;
        std::array<locate::LocTime, 4> loc{};
        int16_t transportState = 0, recordActive = 0;
        std::array<bool, 24> armed{};
        bool operator==(const Shown&) const = default;
    };
    Shown shown() const;

    void run(const osc::Inbound& in);
    void subscribe(const osc::Inbound& in);
    void unsubscribe(const osc::Inbound& in);
    void expire();
    void send(const std::vector<osc::Feedback>& messages, const std::vector<osc::Endpoint>& to);
    void post();
    void updateMenu();
    void trace(const std::string& line);
    int64_t now() const;

    MainFrm& f_;
    std::unique_ptr<osc::OscServer> server_;
    osc::Subscribers subscribers_;
    osc::RemoteState last_;  // what the subscribers were last told
    Shown lastShown_;        // and what it was made of
    uint16_t portSetting_ = 0;
    std::string allowSetting_;
    std::string offReason_;  // why it is off although a file asked for it
    WaitLimit late_;
};

} // namespace vt::ui
