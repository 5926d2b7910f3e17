#include <QApplication>
#include <QStyleFactory>
#include <cstdio>

#include "app/CommandLine.h"
#include "app/ui/MainFrm.h"
#include "midi/SystemBackend.h"
#include "recorder/VirtualRecorderBackend.h"

int main(int argc, char** argv) {
    // --help and --version answer before anything needs a display; every
    // other argument is refused (settings live in configuration files).
    const auto action = vt::app::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (action.kind != vt::app::CommandLineAction::Kind::Run) {
        std::fputs(action.text.c_str(), action.exitCode == 0 ? stdout : stderr);
        return action.exitCode;
    }

    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    auto boxes = std::make_shared<vt::ui::QtMessageBoxes>();
    // The system's ports, and the virtual recorder, so that the program does
    // its whole job on a machine without a recorder.
    auto backend = std::make_shared<vt::recorder::VirtualRecorderBackend>(vt::midi::SystemBackend::platform());
    vt::ui::MainFrm frm(backend, boxes);
    boxes->setParent(&frm);
    if (!frm.Form_Load()) return frm.exitCode();
    return app.exec();
}
