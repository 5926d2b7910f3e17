// Pictures of the main window in its four feature display modes, for the
// README. Run it under an X server (for instance `xvfb-run -a`), from the
// project root or with the output folder as the first argument:
//
//   xvfb-run -a build/tools/screenshots docs/screenshots
//
// It opens the real main window over a fake MIDI system with two named
// ports, switches the modes through the Options > Feature Display menu and
// saves basic.png, intermediate.png, advanced.png and debug.png. It checks
// nothing; look at the pictures.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEventLoop>
#include <QPixmap>
#include <QPushButton>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "app/ui/MainFrm.h"
#include "midi/FakeBackend.h"

namespace {

// Answers every box with OK and tells the console what it said.
class SilentBoxes : public vt::ui::MessageBoxes {
public:
    vt::ui::BoxAnswer show(const vt::ui::BoxRequest& r) override {
        std::fprintf(stderr, "box \"%s\": %s\n", r.title.c_str(), r.text.c_str());
        return vt::ui::BoxAnswer::Ok;
    }
};

void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));  // as the program itself

    const QString outDir = QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("docs/screenshots")).absolutePath();
    if (!QDir().mkpath(outDir)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(outDir));
        return 1;
    }
    // An empty working directory: no configuration of the developer's is read.
    QTemporaryDir work;
    QDir::setCurrent(work.path());

    auto backend = std::make_shared<vt::midi::FakeBackend>(std::vector<std::string>{"Recorder In"},
                                                           std::vector<std::string>{"Recorder Out"});
    auto boxes = std::make_shared<SilentBoxes>();
    vt::ui::MainFrm frm(backend, boxes);
    if (!frm.Form_Load()) return 1;
    frm.move(40, 40);
    frm.w.Timer1->stop();  // the lamps hold still for the pictures
    auto& w = frm.w;

    struct Shot {
        int mode;
        const char* file;
        std::function<void()> before;
    };
    const Shot shots[] = {
        // Jog mode on, so the Jog lamp is in the picture.
        {0, "basic.png", [&] { frm.transport.Command1_Click(5); }},
        // Recording: the REC button is red.
        {1, "intermediate.png", [&] { w.Command1[4]->click(); }},
        // The longest text of "Midi Message Transmitted".
        {2, "advanced.png", [&] {
             frm.transport.Command1_Click(5);
             frm.transport.Command1_Click(9);
         }},
        // Sent messages in the trace.
        {3, "debug.png", [&] {
             w.TraceOptions[1]->setChecked(true);
             w.Command1[0]->click();
             w.Command1[1]->click();
         }},
    };
    int failures = 0;
    for (const Shot& s : shots) {
        w.menuFeatureDisplay[s.mode]->trigger();
        s.before();
        settle(300);
        const QString path = outDir + "/" + s.file;
        const QPixmap picture = frm.grab();
        if (!picture.save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            ++failures;
            continue;
        }
        std::printf("%s: %dx%d\n", qPrintable(path), picture.width(), picture.height());
    }

    // For the eye as well: Always on Top on and off leaves the window where it was.
    const QRect before = frm.frameGeometry();
    w.menuMisc[1]->trigger();
    settle(200);
    const QRect onTop = frm.frameGeometry();
    w.menuMisc[1]->trigger();
    settle(200);
    std::printf("always on top: %d,%d %dx%d -> %d,%d %dx%d -> %d,%d %dx%d\n", before.x(), before.y(),
                before.width(), before.height(), onTop.x(), onTop.y(), onTop.width(), onTop.height(),
                frm.frameGeometry().x(), frm.frameGeometry().y(), frm.frameGeometry().width(),
                frm.frameGeometry().height());

    frm.Form_Unload();
    return failures == 0 ? 0 : 1;
}
