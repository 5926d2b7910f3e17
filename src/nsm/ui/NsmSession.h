#pragma once
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "nsm/NsmClient.h"

class QSocketNotifier;

namespace vt::ui {
class MainFrm;

// Velotrak in a session manager's session. The program joins at start-up
// (nsm::Join, before the window and the MIDI clients exist, as these take
// the session's client id as their name); from then on this reads the
// session's set-up, answers open and save, and tells the server when the
// set-up changes. Outside a session it only passes on the lines that say
// why there is none.
class NsmSession {
public:
    explicit NsmSession(MainFrm& f);
    ~NsmSession();

    // Before Form_Load: the outcome of joining. An opened session makes
    // start-up read the session's set-up instead of the last configuration.
    void Attach(nsm::JoinResult joined);
    bool active() const { return session_ != nullptr; }
    const nsm::Session* session() const { return session_.get(); }

    // Start-up, in place of reading the last configuration: reads the
    // session's file when there is one.
    void OpenSetup();
    // The end of start-up: answers open, and from then on listens.
    void Ready();

    // /nsm/client/save, and File > Save in a session: writes the set-up
    // to the session's file, atomically and without a question. False with
    // the reason when it could not be written.
    bool Save(std::string& reason);
    // File > Save in a session: a failure is told as the chooser tells it.
    void menuSave();
    // File > Open in a session read a chosen set-up: it is the session's
    // from now on, written at the next save.
    void setupChosen();

    // After every handler: tells the server once the set-up differs from
    // what was last loaded or saved.
    void Check(const char* handlerName);

    // The event of the server's socket: the messages that wait, in order.
    void NSM_Message();

private:
    void readSocket();
    void trace(const std::string& line);

    MainFrm& f_;
    std::unique_ptr<nsm::Session> session_;
    std::vector<std::string> pending_;  // trace lines from joining
    nsm::OpenPlan plan_;
    bool openAnswered_ = false;
    // The session's file could not be read at open: it is not written over
    // (a save is refused) until a set-up is chosen with File > Open.
    bool keepFile_ = false;
    std::string openError_;
    std::deque<nsm::Incoming> inbox_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace vt::ui
