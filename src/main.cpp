#include <QApplication>
#include <QStyleFactory>

#include "app/ui/MainFrm.h"
#include "midi/SystemBackend.h"
#include "recorder/VirtualRecorderBackend.h"

int main(int argc, char** argv) {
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
