// Every picture of the README and of the user's guide, made anew in one run
// (scripts/screenshots runs it on a virtual display):
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/tools/screenshots docs/screenshots
//
// Each scene opens the real main window in an empty working folder, over a
// MIDI system given by the scene, with the virtual recorder on a clock that
// the scene moves on itself (so the time code in a picture is the same on
// every run), drives it as a user would (menus, clicks, typing) and saves a
// PNG. Pictures with a drop-down list, a menu or the chooser open are taken
// from the screen; the others from the window alone. It checks nothing;
// look at the pictures. The menus in view are also written out, as text, to
// menus.txt beside the pictures, where a test compares them with the
// program's own menus: a menu that changes calls for new pictures.
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QEventLoop>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "app/ui/Controls.h"
#include "app/ui/MainFrm.h"
#include "app/ui/MenuText.h"
#include "config/ui/FileFrm.h"
#include <QTableWidget>

#include "control/ui/LearnWindow.h"
#include "midi/fake/FakeBackend.h"
#include "recorder/VirtualRecorderBackend.h"

namespace {

using vt::recorder::RecorderRunner;
using vt::recorder::VirtualRecorderBackend;

// Port names as the ALSA sequencer lists them: a machine with nothing but
// its loopback, and one with a two-port USB MIDI interface.
const std::vector<std::string> kThroughOnly{"Midi Through:Midi Through Port-0"};
const std::vector<std::string> kUsbInterface{"USB MIDI 2x2:USB MIDI 2x2 MIDI 1", "USB MIDI 2x2:USB MIDI 2x2 MIDI 2",
                                             "Midi Through:Midi Through Port-0"};

// Answers every box with OK and tells the console what it said.
class SilentBoxes : public vt::ui::MessageBoxes {
public:
    vt::ui::BoxAnswer show(const vt::ui::BoxRequest& r) override {
        std::fprintf(stderr, "box \"%s\": %s\n", r.title.c_str(), r.text.c_str());
        return vt::ui::BoxAnswer::Ok;
    }
};

// Lets the window paint (and popups open) for `ms` of real time.
void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QString g_outDir;
int g_failures = 0;
QStringList g_menuLines;  // for menus.txt

// Notes the menus that the picture `file` shows open, in display mode `mode`.
void noteMenus(const char* file, int mode, std::initializer_list<const QMenu*> menus) {
    for (const QMenu* m : menus)
        g_menuLines << QString("%1\t%2\t%3\t%4").arg(file).arg(mode).arg(vt::ui::MenuPath(m),
                                                                      vt::ui::MenuEntries(m).join(" | "));
}

void writeMenus() {
    QFile file(g_outDir + "/menus.txt");
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        ++g_failures;
        return;
    }
    file.write("# The menus that the pictures show open, written by scripts/screenshots:\n"
               "# picture, display mode, menu, its entries. A test compares them with the\n"
               "# program's menus; when they differ, run scripts/screenshots again.\n");
    file.write(g_menuLines.join('\n').toUtf8() + '\n');
}

void save(const QPixmap& picture, const char* file) {
    const QString path = g_outDir + "/" + file;
    if (picture.isNull() || !picture.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        ++g_failures;
        return;
    }
    std::printf("%s: %dx%d\n", qPrintable(path), picture.width(), picture.height());
}

// One window over its own MIDI system and working folder.
class Scene {
public:
    // `system`: the ports the system offers besides the virtual recorder.
    explicit Scene(const std::vector<std::string>& system) {
        QDir::setCurrent(dir.path());  // no configuration of the developer's is read
        auto fake = std::make_shared<vt::midi::FakeBackend>(system, system);
        backend = std::make_shared<VirtualRecorderBackend>(fake, RecorderRunner::Clock::Manual);
        frm = std::make_unique<vt::ui::MainFrm>(backend, std::make_shared<SilentBoxes>());
        if (!frm->Form_Load()) {
            std::fprintf(stderr, "start-up failed\n");
            std::exit(1);
        }
        frm->move(40, 40);
        w().Timer1->stop();  // the lamps hold still for the pictures
        settle(100);
    }
    ~Scene() {
        frm->Form_Unload();
        frm.reset();
        QDir::setCurrent(QDir::rootPath());
    }

    // Simulated time passes for the recorder, a quarter frame at a time, and
    // the window takes what it sends as it comes, as it does on the real clock.
    void pass(double seconds) {
        const vt::recorder::Nanos tick(1'000'000'000 / 120);
        for (int i = 0; i < static_cast<int>(seconds * 120); ++i) {
            backend->recorder().Advance(tick);
            QCoreApplication::processEvents();
        }
    }
    void mode(int index) { w().menuFeatureDisplay[index]->trigger(); }
    void click(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton); }
    // LOC n (1..4) := hh:mm:ss.ff, chosen in its four lists.
    void setLoc(int n, int h, int m, int s, int f) {
        w().hrs[n - 1]->selectFromCode(h);
        w().mins[n - 1]->selectFromCode(m);
        w().secs[n - 1]->selectFromCode(s);
        w().frs[n - 1]->selectFromCode(f);
    }
    // Types an entry into the LOC 5 box and presses Enter.
    void addLoc5(const char* entry) {
        w().hmsf->setFocus();
        QTest::keyClicks(w().hmsf, entry);
        QTest::keyClick(w().hmsf, Qt::Key_Return);
    }
    // The points of a typical punch: pre-roll, in, out, loop.
    void punchPoints() {
        setLoc(1, 0, 0, 55, 0);
        setLoc(2, 0, 1, 0, 0);
        setLoc(3, 0, 1, 12, 15);
        setLoc(4, 0, 1, 15, 0);
    }
    void showLabelledTracks() {
        const char* labels[][2] = {{"1", "Kick"}, {"2", "Snare"}, {"3", "Bass DI"}, {"4", "Bass amp"},
                                   {"5", "Chorus gtr"}, {"6", "Lead vocal"}};
        w().menuOptions[7]->trigger();  // Options > Track Labels
        for (auto& l : labels) {
            w().TrackLabelNum->selectFromCode(QString(l[0]).toInt() - 1);
            w().TrackLabelTxt->setFocus();
            w().TrackLabelTxt->selectAll();
            QTest::keyClicks(w().TrackLabelTxt, l[1]);
            QTest::keyClick(w().TrackLabelTxt, Qt::Key_Return);
        }
    }

    QPixmap window() {
        settle(300);
        return frm->grab();
    }
    // The window together with `others` (popups, menus, the chooser) as
    // they stand on the screen, on a transparent ground. With `titles`,
    // each window that is not a popup gets a title strip with its caption,
    // as a desktop would draw it.
    QPixmap screen(std::initializer_list<QWidget*> others, bool titles = false) {
        settle(400);
        std::vector<QWidget*> windows{frm.get()};
        for (QWidget* o : others)
            if (o && o->isVisible()) windows.push_back(o);
        const int strip = titles ? 24 : 0;
        QRect r;
        for (QWidget* win : windows) {
            const bool popup = win->windowType() == Qt::Popup || win->windowType() == Qt::ToolTip;
            r |= win->frameGeometry().adjusted(0, popup ? 0 : -strip, 0, 0);
        }
        QPixmap canvas(r.size());
        canvas.fill(Qt::transparent);
        QPainter p(&canvas);
        for (QWidget* win : windows) {
            const QRect g = win->frameGeometry();
            const bool popup = win->windowType() == Qt::Popup || win->windowType() == Qt::ToolTip;
            if (!popup && strip) {
                const QRect bar(g.left() - r.left(), g.top() - r.top() - strip, g.width(), strip);
                p.fillRect(bar, QColor(60, 60, 60));
                p.setPen(Qt::white);
                QFont font = p.font();
                font.setBold(true);
                p.setFont(font);
                p.drawText(bar.adjusted(8, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, win->windowTitle());
            }
            p.drawPixmap(g.topLeft() - r.topLeft(),
                         QGuiApplication::primaryScreen()->grabWindow(0, g.x(), g.y(), g.width(), g.height()));
        }
        return canvas;
    }

    // A picture of the window with the list of `combo` dropped down.
    void dropDown(QComboBox* combo, const char* file) {
        combo->showPopup();
        save(screen({combo->view()->window()}), file);
        combo->hidePopup();
    }

    QTemporaryDir dir;
    std::shared_ptr<VirtualRecorderBackend> backend;
    std::unique_ptr<vt::ui::MainFrm> frm;
    vt::ui::Widgets& w() { return frm->w; }
};

// First start on a machine without a recorder: the virtual recorder in
// both lists, Play pressed, the time code rolling.
void firstStart() {
    Scene s(kThroughOnly);
    auto& w = s.w();
    s.click(w.Command1[0]);
    s.pass(3.5);
    save(s.window(), "first-start.png");
}

// A USB MIDI interface: its ports in the input list.
void ports() {
    Scene s(kUsbInterface);
    auto& w = s.w();
    s.dropDown(w.InputDevCombo, "ports.png");
}

// Options > MDM Device Type, open.
void deviceType() {
    Scene s(kThroughOnly);
    auto& w = s.w();
    QMenu* options = w.menuMain[2];
    s.frm->menuBar()->setActiveAction(options->menuAction());
    settle(300);
    options->setActiveAction(w.menuOptions[3]);
    QTest::keyClick(options, Qt::Key_Right);
    settle(300);
    QMenu* types = w.menuOptions[3]->menu();
    save(s.screen({options, types}), "device-type.png");
    noteMenus("device-type.png", s.frm->st.ProgDisplayMode, {options, types});
    types->close();
    options->close();
}

// Three 8-track machines on device numbers 1, 2 and 3, tracks armed on each.
// The interface's port does not answer, so each button shows its click.
void threeMachines() {
    Scene s(kUsbInterface);
    auto& w = s.w();
    w.TrkDevNumCombo[1]->selectFromCode(1);
    w.TrkDevNumCombo[2]->selectFromCode(2);
    for (int track : {1, 2, 9, 10, 11, 17})
        s.click(w.Track[track - 1]);
    save(s.window(), "three-machines.png");
}

// The track-label editor in place of the time code, on track 7, and the
// label of track 5 as its tool tip.
void trackLabels() {
    Scene s(kThroughOnly);
    auto& w = s.w();
    s.mode(1);
    s.showLabelledTracks();
    QTest::keyClicks(w.TrackLabelTxt, "Harmony");
    QPushButton* track5 = w.Track[4];
    QToolTip::showText(track5->mapToGlobal(QPoint(track5->width() / 2, track5->height() + 4)), track5->toolTip(), track5);
    settle(300);
    QWidget* tip = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->inherits("QTipLabel") && top->isVisible()) tip = top;
    save(s.screen({tip}), "track-labels.png");
    QToolTip::hideText();
}

// The locate points, and the LOC 5 list open.
void locatePoints() {
    Scene s(kThroughOnly);
    auto& w = s.w();
    s.mode(1);
    s.punchPoints();
    for (const char* e : {"00:00:10.00 intro", "00:00:42.12 verse 1", "00:01:00.00 chorus", "00:02:31.20 solo"})
        s.addLoc5(e);
    s.dropDown(w.hmsf, "locate.png");
}

// The chooser of File > Open with two saved set-ups.
void chooser() {
    Scene s(kThroughOnly);
    auto& w = s.w();
    for (const char* name : {"session-drums.ini", "session-vocals.ini"}) {
        w.menuFile[1]->trigger();  // File > Save
        vt::ui::FileFrm* frm = s.frm->config.chooser();
        frm->Text1->setText(name);
        s.click(frm->Response[1]);
    }
    w.menuFile[0]->trigger();  // File > Open
    vt::ui::FileFrm* open = s.frm->config.chooser();
    open->move(s.frm->frameGeometry().right() + 20, s.frm->y() + 60);
    open->File1->setCurrentRow(1);
    open->Text1->setText(open->File1->item(1)->text());
    save(s.screen({open}, true), "chooser.png");
    s.click(open->Response[0]);
}

// Options > Controller Learn... beside the window: a pedal board's port, a
// footswitch on Punch Toggle, pads on the locate points, and LOC 2 learning.
void controllerLearn() {
    Scene s({"Midi Through:Midi Through Port-0", "FS-2 Pedal:FS-2 Pedal MIDI 1"});
    auto& w = s.w();
    using vt::control::Action;
    using vt::control::EventKind;
    // The recorder keeps the time code and the commands; the pedal board is
    // the controller.
    for (vt::ui::ComboBox* ports : {w.InputDevCombo, w.OutputDevCombo})
        for (int i = 0; i < ports->count(); ++i)
            if (ports->itemText(i).contains(VirtualRecorderBackend::kDeviceName)) ports->setCurrentIndex(i);
    auto& c = s.frm->controller;
    c.ChoosePort("FS-2 Pedal:FS-2 Pedal MIDI 1");
    c.Bind({Action::PunchToggle}, {EventKind::CC, 64, 1});
    c.Bind({Action::Play}, {EventKind::Mmc, 0x02, 0});
    c.Bind({Action::Stop}, {EventKind::Mmc, 0x01, 0});
    c.Bind({Action::Locate, 1}, {EventKind::Note, 36, 10});
    w.menuOptions[15]->trigger();
    vt::ui::LearnWindow* learn = c.learnWindow();
    learn->move(s.frm->frameGeometry().right() + 20, s.frm->y());
    const auto& all = vt::control::AllCommands();
    const vt::control::Command loc2{Action::Locate, 2};
    learn->table()->selectRow(static_cast<int>(std::find(all.begin(), all.end(), loc2) - all.begin()));
    learn->Learn_Click();
    save(s.screen({learn}, true), "controller-learn.png");
    learn->close();
}

// A punch pass with the virtual recorder: LOC 1 pre-roll, in at LOC 2, out
// at LOC 3, loop at LOC 4, tracks 3 and 4 armed, labels on the tracks. The
// README's Intermediate and Advanced pictures are taken while recording,
// the Debug picture after the punch out, and the Basic one in jog mode.
void punchPass() {
    Scene s(kThroughOnly);
    auto& w = s.w();
    s.showLabelledTracks();
    w.TrkLblExit->click();
    s.punchPoints();
    for (const char* e : {"00:00:10.00 intro", "00:00:42.12 verse 1", "00:01:00.00 chorus"})
        s.addLoc5(e);
    s.mode(3);                            // Debug, so the trace takes the lines
    w.TraceOptions[0]->setChecked(true);  // Input
    w.TraceOptions[1]->setChecked(true);  // Output
    w.TraceOptions[2]->setChecked(true);  // Misc
    s.click(w.Track[2]);
    s.click(w.Track[3]);
    s.pass(0.1);  // the recorder's reports of the two tracks
    w.AutoPunch[0]->setChecked(true);
    w.AutoPunch[1]->setChecked(true);
    w.AutoLoop->setChecked(true);
    s.click(w.locate[0]);  // LOC 1
    s.pass(0.2);
    s.click(w.Command1[0]);  // Play
    s.pass(9.5);             // 00:00:55 + 9.5 s: recording since LOC 2
    s.mode(2);
    save(s.window(), "advanced.png");
    s.mode(1);
    save(s.window(), "intermediate.png");
    s.mode(3);
    s.pass(9);  // past LOC 3: punched out
    s.click(w.Command1[1]);  // Stop
    s.pass(0.2);
    save(s.window(), "debug.png");
    s.mode(0);
    s.frm->transport.Command1_Click(5);  // jog on, as the j key does
    s.pass(0.2);
    w.JogLamp->setText("Jog");  // the lit half of its blink
    save(s.window(), "basic.png");
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));  // as the program itself
    g_outDir = QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("docs/screenshots")).absolutePath();
    if (!QDir().mkpath(g_outDir)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(g_outDir));
        return 1;
    }
    for (auto scene : {firstStart, ports, deviceType, threeMachines, trackLabels, locatePoints, chooser, controllerLearn,
                       punchPass})
        scene();
    writeMenus();
    return g_failures == 0 ? 0 : 1;
}
