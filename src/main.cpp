#include <QApplication>
#include <QStyleFactory>

#include "app/ui/MainFrm.h"
#include "midi/SystemBackend.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    auto boxes = std::make_shared<vt::ui::QtMessageBoxes>();
    auto backend = vt::midi::SystemBackend::platform();
    vt::ui::MainFrm frm(backend, boxes);
    boxes->setParent(&frm);
    if (!frm.Form_Load()) return frm.exitCode();
    return app.exec();
}
