/*
 * Connects the OSC server to the main window. Configure() reads the OscPort and OscAllow settings
 * and starts or stops the server. post() runs on the server's thread and only queues
 * OscInput_Message() to the window. There, batches are taken, stale commands are dropped, and each
 * command runs through the same handler as a click or key. After each command, Publish() compares
 * what the window shows with the last state sent and sends only the changes to subscribers.
 * subscribe() gives a new or renewing client the whole state and moves last_ forward with it.
 */
#include "osc/ui/RemoteControl.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>

#include "app/FlagFor.h"
#include "app/ui/Controls.h"
#include "app/ui/MainFrm.h"
#include "locate/LocateTime.h"
#include "osc/Settings.h"

namespace vt::ui {

namespace {

// The name under which queued commands are delivered and handled in the window.
constexpr char kEvent[] = "OscInput_Message";
// Commands run per event; more wait for the next one, so that whatever
// else the window has to do gets its turn in between.
constexpr std::size_t kBatch = 32;

std::string Counted(uint64_t n) { return std::to_string(n); }

} // namespace

// Both defaults are public members, so the socket and clock can be replaced before Configure().
RemoteControl::RemoteControl(MainFrm& f)
    : SocketFactory(&osc::OpenUdpSocket), NowMs(&osc::SteadyMs), f_(f) {}

RemoteControl::~RemoteControl() {
    // The window is going: only the thread is stopped.
    if (server_) server_->stop();
}

int64_t RemoteControl::now() const { return NowMs(); }

void RemoteControl::trace(const std::string& line) { f_.trace.DebugTrace(line); }

// A bad OscPort leaves port at 0 with a reason recorded, so the server stays off and StatusText()
// can explain why.
void RemoteControl::Configure(const std::optional<std::string>& OscPort, const std::optional<std::string>& OscAllow) {
    uint16_t port = 0;
    std::string reason;
    if (OscPort) {
        if (const auto p = osc::ParseOscPort(*OscPort)) {
            port = *p;
        } else {
            reason = "OscPort=" + *OscPort + " is not 0 or a port from 1024 to 65535";
            trace("OSC off: " + reason);
        }
    }
    const std::string allowText = OscAllow.value_or("");
    std::vector<std::string> rejected;
    osc::AllowList allow = osc::AllowList::Parse(allowText, &rejected);
    for (const std::string& entry : rejected) trace("OscAllow entry ignored: " + entry);
    // LocalRanges, when set, replaces the allow list's own idea of what counts as local.
    if (!LocalRanges.empty()) allow.setLocal(LocalRanges);

    // Unchanged is judged on the raw OscAllow text, not the parsed list. Reordering the same
    // entries therefore restarts the server, which also drops its subscribers.
    const bool unchanged = running() && port == server_->port() && allowText == allowSetting_;
    portSetting_ = port;
    allowSetting_ = allowText;
    if (unchanged) return;

    Stop();
    offReason_ = reason;
    if (port != 0) {
        // The callbacks capture this, so the server must be stopped before this object goes away,
        // as the destructor does.
        server_ = std::make_unique<osc::OscServer>(SocketFactory, [this] { post(); }, [this] { return now(); });
        osc::SocketError error;
        if (server_->start(port, allow, error)) {
            // Lateness tracking starts over with the new server.
            late_.reset();
            const std::string others = allow.text();
            trace("OSC listening on UDP port " + std::to_string(port) +
                  (others.empty() ? " (this machine only)" : " (this machine and " + others + ")"));
            if (const std::string missing = server_->missing(); !missing.empty())
                trace("OSC not listening on " + missing);
        } else {
            // On failure the server is discarded, so running() reports off and offReason_ carries
            // the socket's error text.
            server_.reset();
            offReason_ = "UDP port " + std::to_string(port) + " could not be opened (" + error.text + ")";
            f_.ReportProblem("Remote Control Error: UDP port " + std::to_string(port) + ": " + error.text);
        }
    }
    updateMenu();
}

void RemoteControl::Stop() {
    if (!server_) return;
    const uint16_t was = server_->port();
    server_->stop();
    server_.reset();
    subscribers_.clear();
    updateMenu();
    trace("OSC stopped listening on UDP port " + std::to_string(was));
}

void RemoteControl::updateMenu() {
    // Keeps the menu check in step with whether the server is running.
    if (QAction* item = f_.w.menuOptions[13]) item->setChecked(running());
}

void RemoteControl::post() {
    // The server's thread: only a post to the window.
    QMetaObject::invokeMethod(
        &f_, [this] { f_.Deliver(kEvent, [this] { OscInput_Message(); }, true); }, Qt::QueuedConnection);
}

void RemoteControl::OscInput_Message() {
    if (!server_) return;
    std::vector<osc::Inbound> batch;
    const bool more = server_->take(batch, kBatch);
    const uint64_t lateBefore = late_.dropped();
    for (const osc::Inbound& in : batch) {
        // Checked as each one's turn comes: one before it may have shown a box.
        if (!late_.admit(in.receivedMs, now())) continue;
        // Each command as a handler of its own: a failure ends that one.
        f_.Handle(kEvent, [this, &in] { run(in); });
        // Publishing after every command lets subscribers see each step, not just the end of the
        // batch.
        Publish();
        if (!server_) return;  // a command may have stopped the server
    }
    if (const uint64_t dropped = late_.dropped() - lateBefore; dropped > 0)
        trace("OSC dropped " + std::to_string(dropped) + " command" + (dropped == 1 ? "" : "s") +
              " that waited more than 1 s");
    if (more) post();
}

void RemoteControl::run(const osc::Inbound& in) {
    auto& st = f_.st;
    auto& w = f_.w;
    const osc::Command& c = in.command;
    // Commands that carry a 1-based number become a 0-based index: locate 3 gives index 2.
    const auto index = static_cast<int16_t>(c.value - 1);
    // Nobody at the window clicked: the focus stays where the user left it.
    const FlagFor outside(st.CommandFromOutside, true);
    // Locate and capture are one handler, told apart by the Ctrl key:
    // what the remote asked for decides, not the key held at the window.
    auto withCtrl = [&](bool held, auto&& action) {
        const FlagFor ctrl(st.CtrlKeyDown, held);
        action();
    };
    switch (c.cmd) {
    case osc::Cmd::Play: f_.transport.Command1_Click(0); break;
    case osc::Cmd::Stop: f_.transport.Command1_Click(1); break;
    case osc::Cmd::FF: f_.transport.Command1_Click(2); break;
    case osc::Cmd::Rew: f_.transport.Command1_Click(3); break;
    case osc::Cmd::Rec: f_.transport.Command1_Click(4); break;
    case osc::Cmd::Jog:
        // As the "j" key: jog mode goes on only from stop.
        if (st.JogActive || st.TransportState == 0) f_.transport.Command1_Click(5);
        break;
    // A negative value steps back; any other value steps forward.
    case osc::Cmd::Step: f_.transport.Command1_Click(c.value < 0 ? 6 : 7); break;
    case osc::Cmd::Locate: withCtrl(false, [&] { f_.locate.locate_Click(index); }); break;
    case osc::Cmd::Capture: withCtrl(true, [&] { f_.locate.locate_Click(index); }); break;
    case osc::Cmd::Track: f_.tracks.Track_Click(index); break;
    // The check boxes: setting one runs its click handling when it changes.
    case osc::Cmd::PunchIn: w.AutoPunch[0]->setChecked(c.value != 0); break;
    case osc::Cmd::PunchOut: w.AutoPunch[1]->setChecked(c.value != 0); break;
    case osc::Cmd::Loop: w.AutoLoop->setChecked(c.value != 0); break;
    case osc::Cmd::Reset: f_.ports.MidiReset_Click(); break;
    case osc::Cmd::Subscribe: subscribe(in); break;
    case osc::Cmd::Unsubscribe: unsubscribe(in); break;
    case osc::Cmd::Ignored: trace("OSC ignored from " + in.from.text() + ": " + c.note); break;
    }
}

void RemoteControl::subscribe(const osc::Inbound& in) {
    // Those already subscribed hear of the last changes first.
    Publish();
    // A missing port becomes 0, which Target() turns into the sender's own port.
    const auto port = static_cast<uint16_t>(in.command.hasValue ? in.command.value : 0);
    const osc::Endpoint to = osc::Subscribers::Target(in.from, port);
    switch (subscribers_.subscribe(in.from, port, now())) {
    case osc::Subscribers::Result::Added:
        trace("OSC subscriber " + to.text());
        [[fallthrough]];
    case osc::Subscribers::Result::Renewed:
        // Every subscribe, a renewal too, gets the whole state: an app that
        // reloaded its layout, or lost a datagram, has it all again.
        lastShown_ = shown();
        // last_ moves to the whole state only after Publish() above brought the other subscribers
        // up to date. Without that, they would miss the changes this state already includes.
        last_ = CurrentState();
        send(osc::WholeState(last_), {to});
        break;
    case osc::Subscribers::Result::Full:
        trace("OSC subscriber refused, " + std::to_string(osc::Subscribers::kLimit) + " already: " + to.text());
        break;
    }
}

void RemoteControl::unsubscribe(const osc::Inbound& in) {
    const auto port = static_cast<uint16_t>(in.command.hasValue ? in.command.value : 0);
    if (subscribers_.unsubscribe(in.from, port))
        trace("OSC subscriber gone: " + osc::Subscribers::Target(in.from, port).text() + " (unsubscribed)");
}

void RemoteControl::expire() {
    for (const osc::Endpoint& gone : subscribers_.expire(now()))
        trace("OSC subscriber gone: " + gone.text() + " (not renewed for 10 s)");
}

void RemoteControl::Publish() {
    // Without subscribers, nothing is compared or built.
    if (!server_ || subscribers_.empty()) return;
    expire();
    if (subscribers_.empty()) return;
    Shown now = shown();
    // The Shown snapshot is a cheaper check than building a RemoteState. When it matches, nothing
    // has changed and nothing is sent.
    if (now == lastShown_) return;
    lastShown_ = std::move(now);
    osc::RemoteState state = CurrentState();
    if (state == last_) return;
    // Only the fields that differ from last_ are sent, and last_ becomes the new baseline for the
    // next comparison.
    const std::vector<osc::Feedback> changes = osc::Changes(last_, state);
    last_ = std::move(state);
    send(changes, subscribers_.endpoints());
}

void RemoteControl::send(const std::vector<osc::Feedback>& messages, const std::vector<osc::Endpoint>& to) {
    for (const osc::Feedback& m : messages) {
        // Each message is encoded once and the same bytes go to every endpoint. A failed send is
        // not retried.
        const std::vector<uint8_t> bytes = osc::Encode(m);
        for (const osc::Endpoint& e : to) server_->send(e, bytes);
    }
}

// Raw values straight from the widgets and state, compared by Publish() before any formatting.
RemoteControl::Shown RemoteControl::shown() const {
    const auto& w = f_.w;
    Shown s;
    s.time = w.TimeDisplay->text();
    s.message = w.MessageDisplay->text();
    const int entry = w.hmsf->currentIndex();
    if (entry >= 0) s.loc5 = w.hmsf->itemText(entry);
    for (int n = 0; n < 4; ++n) s.loc[n] = f_.locate.LocPoint(n);
    s.transportState = f_.st.TransportState;
    s.recordActive = f_.st.RecordActive;
    for (int i = 0; i < 24; ++i) s.armed[i] = f_.st.TrackArmed[i];
    return s;
}

osc::RemoteState RemoteControl::CurrentState() const {
    const auto& w = f_.w;
    const auto& st = f_.st;
    osc::RemoteState s;
    s.time = w.TimeDisplay->text().toStdString();
    s.transport = osc::TransportWord(st.TransportState, st.RecordActive);
    s.message = w.MessageDisplay->text().toStdString();
    for (int i = 0; i < 24; ++i) s.armed[i] = st.TrackArmed[i];
    for (int n = 0; n < 4; ++n) s.loc[n] = locate::TimeText(f_.locate.LocPoint(n));
    const int entry = w.hmsf->currentIndex();
    if (entry >= 0)
        if (const auto t = locate::LocateEventTime(w.hmsf->itemText(entry).toStdString())) s.loc[4] = locate::TimeText(*t);
    return s;
}

std::string RemoteControl::StatusText() {
    const std::string& crlf = f_.st.CrLf;
    if (!running()) {
        if (!offReason_.empty()) return "Remote control (OSC) is off: " + offReason_ + ".";
        return "Remote control (OSC) is off." + crlf +
               "To turn it on, put the line OscPort=9000 (or any port from 1024 to 65535) into a "
               "configuration file and open it. OscAllow= lists the addresses and ranges allowed "
               "besides this machine, for example OscAllow=192.168.1.0/24.";
    }
    // Expiring first keeps the subscriber count from including lapsed entries.
    expire();
    const osc::Counters c = server_->counters();
    const std::string others = server_->allowList().text();
    std::string text = "Remote control (OSC) is on: UDP port " + std::to_string(server_->port()) + "." + crlf;
    text += "Answers " + (others.empty() ? std::string("this machine only") : "this machine and " + others) + "." + crlf;
    if (const std::string missing = server_->missing(); !missing.empty())
        text += "Not listening on " + missing + "." + crlf;
    text += "Subscribers: " + std::to_string(subscribers_.size()) + "." + crlf;
    text += "Packets received: " + Counted(c.received) + "; refused: " + Counted(c.refused);
    if (c.refused > 0) text += " (last from " + c.lastRefused.text() + ")";
    text += "; too large: " + Counted(c.oversized) + "; not OSC: " + Counted(c.malformed) +
            "; for others: " + Counted(c.foreign) + "; commands ignored: " + Counted(c.ignored) +
            "; commands dropped: " + Counted(c.dropped) + "; commands too late: " + Counted(late_.dropped()) + ".";
    return text;
}

void RemoteControl::menuRemoteControl_Click() {
    // The menu check is set again here, since clicking may have toggled it away from whether the
    // server is running.
    updateMenu();
    f_.MsgBox(StatusText(), "Remote Control");
}

} // namespace vt::ui
