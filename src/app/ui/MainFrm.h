#pragma once
#include <QMainWindow>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "app/RunTimeError.h"
#include "app/SharedState.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/Widgets.h"
#include "midi/MidiPorts.h"

#include "app/ui/Accessibility.h"
#include "app/ui/DisplayModes.h"
#include "app/ui/HelpTexts.h"
#include "app/ui/Trace.h"
#include "config/ui/ConfigMenu.h"
#include "control/ui/Controller.h"
#include "locate/ui/Locate.h"
#include "midi/ui/InputHandler.h"
#include "midi/ui/Ports.h"
#include "mmc/ui/MmcOutput.h"
#include "nsm/ui/NsmSession.h"
#include "osc/ui/RemoteControl.h"
#include "tracks/ui/Tracks.h"
#include "transport/ui/HotKeys.h"
#include "transport/ui/Transport.h"

namespace vt::ui {

// The main window. It owns the controls, the shared state, the MIDI
// components and the subsystems, and wires every event to its handler.
// Subsystems keep their handlers in their own folders; they reach each
// other and the controls through this class.
class MainFrm : public QMainWindow {
    Q_OBJECT
public:
    MainFrm(std::shared_ptr<midi::MidiBackend> backend, std::shared_ptr<MessageBoxes> boxes,
            QWidget* parent = nullptr);
    ~MainFrm() override;

    // Start-up. Returns false when the program must end at once, with the
    // status exitCode() gives.
    bool Form_Load();
    int exitCode() const { return exitCode_; }
    // Shutdown: stop and close the ports. Also run by File > Exit.
    void Form_Unload();
    // SIGTERM, SIGINT and SIGHUP end the program as closing the window
    // does, with status 0: watched from here on (app::StopSignals).
    void WatchStopSignals();
    // One of them arrived. With no handler running the window shuts down
    // and the event loop ends. A handler in the middle of something (a box
    // open) never gets to its end: the ports are shut and AbandonProgram
    // runs.
    void StopSignal_Event(int signal);
    bool stoppedBySignal() const { return stopSignal_ != 0; }
    // Seam: by default the MIDI clients leave JACK and the sequencer, and
    // the process ends at once with status 0.
    std::function<void()> AbandonProgram;
    // 1 on the supported platforms; 0 otherwise.
    int16_t CheckWindowsVersion();
    // The operating system's version query (a seam for tests).
    std::function<bool(std::string&)> QueryVersion;

    // Set the client area (below the menu bar) in twips.
    void SetClientSize(int widthTwips, int heightTwips);

    // Runs a handler now (also when code raises it inside another handler).
    // No exception leaves it: failures are reported as "<name> Error: ...".
    // Quarter frames that the input let wait are handled first: they came
    // before whatever raised this handler.
    void Handle(const char* name, const std::function<void()>& handler);
    // Delivers a MIDI Message event or a timer tick: at once when no
    // handler is running, otherwise after the running one has returned.
    // A coalescing event waits at most once (a timer's ticks, the Message
    // event whose handler drains the whole queue).
    void Deliver(const char* name, std::function<void()> handler, bool coalesce = false);
    bool handlerRunning() const { return depth_ > 0; }
    // Runs before every handler, given its name; empty in the program. A
    // test holds the window thread back here, as a loaded machine does.
    std::function<void(const char* name)> BeforeHandler;

    // The reporting of the error paths: a line to the trace in debug mode,
    // otherwise a box with an OK button titled with the error's source.
    void ReportError(const std::string& prefix, const RunTimeError& e);
    // The same for a line that carries no error number.
    void ReportProblem(const std::string& line, const std::string& title = "Velotrak");

    // A message box through the seam.
    BoxAnswer MsgBox(const std::string& text, const std::string& title,
                     BoxButtons buttons = BoxButtons::Ok, BoxIcon icon = BoxIcon::None,
                     int defaultButton = 0);

    SharedState st;
    Widgets w;
    midi::PortLog portLog;
    std::shared_ptr<midi::MidiBackend> backend;
    std::shared_ptr<MessageBoxes> boxes;
    std::unique_ptr<midi::MidiInput> MIDIInput1;
    std::unique_ptr<midi::MidiOutput> MIDIOutput1;

    // Subsystems
    Trace trace;
    MmcOutput mmc;
    Ports ports;
    InputHandler input;
    Transport transport;
    HotKeys hotKeys;
    DisplayModes display;
    Locate locate;
    Tracks tracks;
    ConfigMenu config;
    HelpTexts help;
    RemoteControl remote;
    NsmSession nsm;
    Controller controller;
    Accessibility access;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void buildControls();
    void buildMenus();
    void wireEvents();
    void invoke(const char* name, const std::function<void()>& handler);
    void runDeferred();
    void endAtOnce();

    int depth_ = 0;
    bool unloaded_ = false;
    bool endNow_ = false;
    bool destroying_ = false;  // no handler runs any more
    int exitCode_ = 0;
    int stopSignal_ = 0;
    std::deque<std::pair<const char*, std::function<void()>>> deferred_;
};

} // namespace vt::ui
