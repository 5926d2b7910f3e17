// A bare Qt window of the main window's size, the start-up benchmark's
// yardstick: what starting any Qt Widgets program and mapping a window
// costs on this machine.
#include <QApplication>
#include <QStyleFactory>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QWidget window;
    window.setWindowTitle("Bare");
    window.resize(798, 452);
    window.show();
    return app.exec();
}
