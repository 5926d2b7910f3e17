/*
 * Connects a joined session to the window. The calls run in order: Attach keeps the join's trace
 * lines and, after an open, the Session; OpenSetup plans and reads the set-up file; Ready traces,
 * answers the open once, sets the dirty baseline and starts watching the socket. From then on
 * readSocket drains the socket into inbox_ and has the window deliver NSM_Message, which handles
 * save requests through Save. Check is called with a handler's name so that changes to the set-up
 * are reported as dirty.
 */
#include "nsm/ui/NsmSession.h"

#include <QAction>
#include <QSocketNotifier>
#include <cstring>

#include "app/ui/MainFrm.h"

namespace vt::ui {

namespace {
constexpr char kMessageEvent[] = "NSM_Message";
constexpr char kSaveFailed[] = "Error saving config file.";
} // namespace

NsmSession::NsmSession(MainFrm& f) : f_(f) {}

// The body runs before the members are destroyed, so the notifier goes before session_ and its
// socket.
NsmSession::~NsmSession() {
    // The socket goes with the session: nothing may watch it after.
    delete notifier_;
}

void NsmSession::Attach(nsm::JoinResult joined) {
    pending_ = std::move(joined.trace);
    // Any other outcome leaves session_ null.
    if (joined.outcome == nsm::JoinResult::Outcome::Opened && joined.link)
        session_ = std::make_unique<nsm::Session>(std::move(joined.link), std::move(joined.open));
}

void NsmSession::OpenSetup() {
    if (!session_) return;
    plan_ = nsm::PlanOpen(session_->open().path);
    const std::string file = session_->setupFile();
    // A planned read that ReadConfig rejects becomes a -9 refusal.
    if (plan_.what == nsm::OpenPlan::What::Read && !f_.config.ReadConfig(file)) {
        plan_.what = nsm::OpenPlan::What::Refuse;
        plan_.code = nsm::kErrBadProject;
        plan_.reason = file + " is not a Velotrak set-up, or could not be read to its end";
    }
    // A file that is there but was not read is kept from being written over.
    keepFile_ = plan_.what == nsm::OpenPlan::What::Refuse && plan_.code == nsm::kErrBadProject;
}

void NsmSession::Ready() {
    for (const std::string& line : pending_) trace(line);
    pending_.clear();
    // openAnswered_ lets the open be answered, and the notifier be created, only once; later calls
    // only flush trace lines.
    if (!session_ || openAnswered_) return;
    openAnswered_ = true;
    const std::string file = session_->setupFile();
    switch (plan_.what) {
    case nsm::OpenPlan::What::Read: session_->Answer(nsm::kOpen, true, 0, "Set-up read from " + file); break;
    case nsm::OpenPlan::What::Fresh:
        session_->Answer(nsm::kOpen, true, 0, "New set-up, written to " + file + " at the first save");
        break;
    case nsm::OpenPlan::What::Refuse:
        session_->Answer(nsm::kOpen, false, plan_.code, plan_.reason);
        trace("NSM open failed (" + std::to_string(plan_.code) + "): " + plan_.reason);
        break;
    }
    // The baseline is the config's text as it stands now, whether just read or left untouched.
    session_->Loaded(f_.config.ConfigText());
    f_.setWindowTitle(QString::fromStdString("Velotrak - " + session_->open().sessionName));
    f_.w.menuFile[3]->setEnabled(false);
    notifier_ = new QSocketNotifier(session_->link().Fd(), QSocketNotifier::Read, &f_);
    QObject::connect(notifier_, &QSocketNotifier::activated, &f_, [this] { readSocket(); });
    // Whatever came while the window was being built.
    readSocket();
}

bool NsmSession::Save(std::string& reason) {
    if (!session_) return false;
    // Saving stays refused until setupChosen clears keepFile_.
    if (keepFile_) {
        reason = session_->setupFile() + " could not be read when the session opened; it is kept as it is";
        return false;
    }
    if (!f_.config.WriteConfig(session_->setupFile(), reason)) return false;
    session_->Saved(f_.config.ConfigText());
    return true;
}

void NsmSession::menuSave() {
    std::string reason;
    if (!Save(reason)) f_.MsgBox(std::string(kSaveFailed) + f_.st.CrLf + reason, "MMC Config File Error");
}

void NsmSession::setupChosen() { keepFile_ = false; }

void NsmSession::Check(const char* handlerName) {
    // Before the open is answered there is no baseline to compare with.
    if (!session_ || !openAnswered_) return;
    // MIDI messages and timer ticks change nothing that a save writes; they
    // come many times a second and are passed over.
    for (const char* passed : {"MIDIInput1_Message", "Timer1_Timer", "AutoLoopDelayTimer_Timer"})
        if (std::strcmp(handlerName, passed) == 0) return;
    session_->Check(f_.config.ConfigText());
}

void NsmSession::readSocket() {
    // Every datagram is taken at once, so the socket does not keep waking
    // the window while a box holds the messages back.
    bool gone = false;
    while (auto in = session_->link().Receive(gone)) inbox_.push_back(std::move(*in));
    if (gone) trace("NSM server not reachable");
    // Only a non-empty queue asks the window for a delivery.
    if (!inbox_.empty()) f_.Deliver(kMessageEvent, [this] { NSM_Message(); }, true);
}

void NsmSession::NSM_Message() {
    while (!inbox_.empty()) {
        // Messages are handled in the order they arrived.
        const nsm::Incoming in = std::move(inbox_.front());
        inbox_.pop_front();
        std::string line;
        switch (session_->Take(in, line)) {
        case nsm::Session::Action::Save: {
            std::string reason;
            const bool ok = Save(reason);
            // A failed save is answered with -1 and the reason Save gave.
            session_->Answer(nsm::kSave, ok, nsm::kErrGeneral, ok ? "Saved to " + session_->setupFile() : reason);
            trace(ok ? "NSM save: " + session_->setupFile() : "NSM save failed: " + reason);
            break;
        }
        case nsm::Session::Action::Trace: trace(line); break;
        case nsm::Session::Action::None: break;
        }
    }
}

void NsmSession::trace(const std::string& line) { f_.trace.DebugTrace(line); }

} // namespace vt::ui
