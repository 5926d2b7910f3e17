#include <QApplication>
#include <QStyleFactory>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/CommandLine.h"
#include "app/StopSignals.h"
#include "app/ui/MainFrm.h"
#include "midi/SystemBackend.h"
#include "nsm/NsmClient.h"
#include "recorder/VirtualRecorderBackend.h"

int main(int argc, char** argv) {
    // --help and --version answer before anything needs a display; every
    // other argument is refused (settings live in configuration files).
    const auto action = vt::app::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (action.kind != vt::app::CommandLineAction::Kind::Run) {
        std::fputs(action.text.c_str(), action.exitCode == 0 ? stdout : stderr);
        return action.exitCode;
    }

    // SIGTERM, SIGINT and SIGHUP end the program cleanly from here on.
    vt::app::StopSignals::Install();

    // A session manager that started us (NSM_URL) is joined before anything
    // else: the MIDI clients take the session's client id as their name.
    vt::nsm::JoinOptions join;
    join.stopFd = vt::app::StopSignals::Fd();
    auto joined = vt::nsm::Join(std::getenv("NSM_URL"), argv[0], static_cast<int32_t>(::getpid()), join);
    if (joined.outcome == vt::nsm::JoinResult::Outcome::Stopped) return 0;
    auto system = joined.outcome == vt::nsm::JoinResult::Outcome::Opened
                      ? vt::midi::SystemBackend::platform(joined.open.clientId)
                      : vt::midi::SystemBackend::platform();

    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    auto boxes = std::make_shared<vt::ui::QtMessageBoxes>();
    // The system's ports, and the virtual recorder, so that the program does
    // its whole job on a machine without a recorder. The window holds the
    // only reference: its MIDI clients go when it does.
    vt::ui::MainFrm frm(std::make_shared<vt::recorder::VirtualRecorderBackend>(std::move(system)), boxes);
    boxes->setParent(&frm);
    frm.WatchStopSignals();
    frm.nsm.Attach(std::move(joined));
    if (!frm.Form_Load()) return frm.exitCode();
    const int status = app.exec();
    // Asked to end: the MIDI clients leave as the window goes, and nothing
    // may hold the end up for long.
    if (frm.stoppedBySignal()) vt::app::StopSignals::ExitWithin(std::chrono::seconds(5));
    return status;
}
