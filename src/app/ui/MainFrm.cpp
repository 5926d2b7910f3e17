/*
 * Builds the main window and routes every control, menu item, timer and MIDI callback to a handler
 * of one of its sub-components. buildControls places the widgets in twips and stores them in w;
 * buildMenus fills the menu arrays; wireEvents then connects them all, so it must run after both.
 * Each event enters through Handle, which runs it at once when it is the outermost one. Deliver
 * holds an event back while depth_ is above zero, which means a handler is running or a message
 * box is open, and runDeferred later replays the held events in order. destroying_ makes both
 * entry points drop events during teardown.
 */
#include "app/ui/MainFrm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <cstring>

#include "app/PlatformVersion.h"
#include "app/ui/AppIcon.h"
#include "app/ui/Controls.h"
#include "app/ui/KeyPreview.h"
#include "midi/MtcTime.h"
#include "midi/ui/WindowWakeup.h"

namespace vt::ui {

namespace {
// The name that Handle compares with strcmp. Deliver uses it for incoming messages, and Handle
// uses it for the quiet messages it drains first, so both run under the same event name.
constexpr char kMessageEvent[] = "MIDIInput1_Message";

// The family list is tried in order; the serif style hint picks a face when none of the named
// families is installed.
QFont SerifFont(double points, bool italic = false) {
    // Times New Roman where installed; Liberation Serif has the same metrics.
    QFont font;
    font.setFamilies({"Times New Roman", "Liberation Serif", "Tinos", "serif"});
    font.setStyleHint(QFont::Serif);
    font.setPointSizeF(points);
    font.setItalic(italic);
    return font;
}

// The controls' own font where none is named: a small sans serif, so that
// captions such as "Midi Message Transmitted" fit their frames.
QFont ControlFont() {
    QFont font;
    font.setFamilies({"Liberation Sans", "Arial", "sans-serif"});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(8);
    return font;
}

// Creates a named child and places it with Place, which turns twips into pixels with Tw, (twips +
// 7) / 15: a left of 120 twips becomes 127 / 15 = 8 pixels, and a width of 4932 becomes 4939 / 15
// = 329.
template <class T>
T* Make(QWidget* parent, const char* name, int l, int t, int w, int h) {
    T* c = new T(parent);
    c->setObjectName(name);
    Place(c, l, t, w, h);
    return c;
}

QGroupBox* Frame(QWidget* parent, const char* name, const char* caption, int l, int t, int w, int h) {
    auto* f = Make<QGroupBox>(parent, name, l, t, w, h);
    f->setTitle(caption);
    return f;
}

// The object name of a member of a control array, e.g. Indexed("Track", 0) gives "Track_0".
QString Indexed(const char* name, int i) { return QString("%1_%2").arg(name).arg(i); }
} // namespace

MainFrm::MainFrm(std::shared_ptr<midi::MidiBackend> backendIn, std::shared_ptr<MessageBoxes> boxesIn,
                 QWidget* parent)
    : QMainWindow(parent), QueryVersion(&QueryPlatformVersion), backend(std::move(backendIn)),
      boxes(std::move(boxesIn)), trace(*this),
      mmc(*this), ports(*this), input(*this), transport(*this), hotKeys(*this), display(*this),
      locate(*this), tracks(*this), config(*this), help(*this), remote(*this), nsm(*this),
      controller(*this), access(*this) {
    // Code that must end the program at once reaches endAtOnce through this function.
    AbandonProgram = [this] { endAtOnce(); };
    setObjectName("MainFrm");
    setWindowTitle("Velotrak");
    setWindowIcon(AppIcon());
    // Messages and errors of the MIDI components are handed to this thread;
    // queued calls die with the window.
    midi::PostFn post = [this](std::function<void()> fn) {
        QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
    };
    // JACK's process thread must not take the lock of a post: it rings.
    MIDIInput1 = std::make_unique<midi::MidiInput>(backend, post, &portLog, &MakeWindowWakeup);
    MIDIOutput1 = std::make_unique<midi::MidiOutput>(backend, post, &portLog);
    // wireEvents reads every pointer that these two fill in w, and access.Build comes after the
    // wiring.
    buildControls();
    buildMenus();
    wireEvents();
    access.Build();
    // A size to start with, before any display mode is chosen; SetProgDisplayMode later replaces
    // it with one from DisplayModes::kClientSize.
    SetClientSize(11970, 6465);
}

MainFrm::~MainFrm() {
    // Hide the window while it is whole: hiding a shown window moves the
    // focus out of its controls and deactivates it, and the filters and
    // connections that see those events call into this class. Left to the
    // base class's destructor, they would run with this part already gone.
    destroying_ = true;
    // The held events capture this, so they are dropped before the window goes. Deliver and Handle
    // already refuse new ones once destroying_ is set.
    deferred_.clear();
    hide();
}

// The client area gets the exact size, and the window adds the menu bar's height when the bar is
// shown or the window is not yet visible. Example: Basic, 5130 × 2370 twips, gives a client of 342
// × 158 pixels.
void MainFrm::SetClientSize(int widthTwips, int heightTwips) {
    w.client->setFixedSize(Tw(widthTwips), Tw(heightTwips));
    // Before the window is first shown the bar is not visible either, so the second test still
    // counts its height.
    const int menuHeight = menuBar()->isVisible() || !isVisible() ? menuBar()->sizeHint().height() : 0;
    setFixedSize(Tw(widthTwips), Tw(heightTwips) + menuHeight);
    // The accessibility layer is told the new client size in pixels.
    access.FollowView(QSize(Tw(widthTwips), Tw(heightTwips)));
}

void MainFrm::buildControls() {
    auto* client = new QWidget(this);
    client->setObjectName("client");
    // Controls that are given no font of their own inherit this one from the client widget.
    client->setFont(ControlFont());
    // Frame captions sit on the frame's top line, so the controls placed
    // below them keep clear of both.
    client->setStyleSheet(
        "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 6px; }"
        "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
        " left: 3px; padding: 0 1px; }");
    setCentralWidget(client);
    w.client = client;

    // Left column
    w.TimeCodeDisplay = Frame(client, "TimeCodeDisplay", "Time Code", 120, 120, 4932, 1332);
    w.TimeDisplay = Make<ChangeLabel>(w.TimeCodeDisplay, "TimeDisplay", 120, 240, 4692, 972);
    w.TimeDisplay->setText("00:00:00.00");
    w.TimeDisplay->setAlignment(Qt::AlignCenter);
    w.TimeDisplay->setFont(SerifFont(48));
    // Repainted with every frame of time code: painting its own background
    // spares repainting the frame behind it each time.
    w.TimeDisplay->setAutoFillBackground(true);

    // Sits at the same place as the Time Code frame, almost the same size, and starts hidden and
    // disabled.
    w.TrackLabels = Frame(client, "TrackLabels", "Track Labels", 120, 120, 4935, 1335);
    w.Label1 = Make<QLabel>(w.TrackLabels, "Label1", 240, 480, 975, 255);
    w.Label1->setText("Track:");
    w.Label1->setAlignment(Qt::AlignCenter);
    w.Label2 = Make<QLabel>(w.TrackLabels, "Label2", 1560, 480, 735, 255);
    w.Label2->setText("Label:");
    w.Label2->setAlignment(Qt::AlignCenter);
    w.TrackLabelNum = Make<ComboBox>(w.TrackLabels, "TrackLabelNum", 240, 840, 975, 315);
    // The user may type a track number; typed text never becomes an entry.
    w.TrackLabelNum->setEditable(true);
    w.TrackLabelNum->setInsertPolicy(QComboBox::NoInsert);
    w.TrackLabelTxt = Make<QLineEdit>(w.TrackLabels, "TrackLabelTxt", 1560, 840, 3135, 375);
    w.TrkLblExit = Make<QPushButton>(w.TrackLabels, "TrkLblExit", 4080, 360, 615, 255);
    w.TrkLblExit->setText("Done");
    w.TrackLabels->setVisible(false);
    w.TrackLabels->setEnabled(false);

    w.TransportControls = Frame(client, "TransportControls", "Transport Controls", 120, 1560, 4335, 732);
    // index is the slot in Command1 that transport.Command1_Click receives, not the left-to-right
    // order: Play is 0, Stop 1, FF 2, REW 3 and REC 4.
    struct Btn { int index; const char* caption; int left; int width; };
    for (Btn b : {Btn{3, "REW", 120, 732}, Btn{2, "FF", 960, 732}, Btn{1, "Stop", 1800, 732},
                  Btn{0, "Play", 2640, 732}, Btn{4, "REC", 3600, 612}}) {
        auto* button = new QPushButton(w.TransportControls);
        button->setObjectName(Indexed("Command1", b.index));
        button->setText(b.caption);
        Place(button, b.left, 240, b.width, 372);
        w.Command1[b.index] = button;
    }
    w.Command1[4]->setAutoFillBackground(true);

    // The Jog lamp is drawn in black on yellow and starts hidden; its mouse handling is installed
    // in wireEvents through InstallJogLampMouse.
    w.JogLamp = Make<QLabel>(client, "JogLamp", 4560, 1680, 495, 615);
    w.JogLamp->setText("Jog");
    w.JogLamp->setAlignment(Qt::AlignCenter);
    w.JogLamp->setFrameShape(QFrame::Box);
    w.JogLamp->setFont(SerifFont(12));
    w.JogLamp->setAutoFillBackground(true);
    {
        QPalette p = w.JogLamp->palette();
        p.setColor(QPalette::Window, QColor(255, 255, 0));
        p.setColor(QPalette::WindowText, Qt::black);
        w.JogLamp->setPalette(p);
    }
    w.JogLamp->setCursor(Qt::CrossCursor);
    w.JogLamp->setVisible(false);

    w.Locator = Frame(client, "Locator", "Locator", 120, 2400, 4932, 2295);
    // LOC buttons are 360 twips apart: LOC i+1 has its top at 360 + 360 * i, so LOC 5 is at 1800.
    for (int i = 0; i < 5; ++i) {
        auto* b = new QPushButton(w.Locator);
        b->setObjectName(Indexed("locate", i));
        b->setText(QString("LOC %1").arg(i + 1));
        Place(b, 120, 360 + 360 * i, 852, 252);
        w.locate[i] = b;
    }
    // Four columns of four one-line list boxes. Row i lines up with LOC i+1 for the first four
    // rows; the fifth row, at 1800, holds the hmsf combo box instead.
    struct Field { std::array<ListBox*, 4>* list; const char* name; int x; };
    for (Field fd : {Field{&w.hrs, "hrs", 1200}, Field{&w.mins, "mins", 1920}, Field{&w.secs, "secs", 2640},
                     Field{&w.frs, "frs", 3360}}) {
        for (int i = 0; i < 4; ++i) {
            auto* l = new ListBox(w.Locator);
            l->setObjectName(Indexed(fd.name, i));
            Place(l, fd.x, 360 + 360 * i, 615, 255);
            (*fd.list)[i] = l;
        }
    }
    w.hmsf = Make<ComboBox>(w.Locator, "hmsf", 1200, 1800, 3615, 315);
    w.hmsf->setEditable(true);
    // Only the program adds entries (sorted, through AddLocateEvent): Qt
    // inserts nothing, completes nothing and picks no entry by its text.
    w.hmsf->setInsertPolicy(QComboBox::NoInsert);
    w.hmsf->setCompleter(nullptr);
    // Removes every connection from the line edit's editingFinished to the combo box itself, so
    // finishing an edit does not make the combo act on the typed text.
    QObject::disconnect(w.hmsf->lineEdit(), &QLineEdit::editingFinished, w.hmsf, nullptr);
    w.AutoPunchLbl = Make<QLabel>(w.Locator, "AutoPunchLbl", 4080, 360, 615, 255);
    w.AutoPunchLbl->setText("Auto");
    w.AutoPunchLbl->setAlignment(Qt::AlignCenter);
    w.AutoPunch[0] = Make<QCheckBox>(w.Locator, "AutoPunch_0", 4080, 720, 735, 255);
    w.AutoPunch[0]->setText("in");
    w.AutoPunch[1] = Make<QCheckBox>(w.Locator, "AutoPunch_1", 4080, 1080, 735, 255);
    w.AutoPunch[1]->setText("out");
    w.AutoLoop = Make<QCheckBox>(w.Locator, "AutoLoop", 4080, 1440, 735, 255);
    w.AutoLoop->setText("loop");

    w.TrackArmFrm = Frame(client, "TrackArmFrm", "Track Arm", 120, 4800, 4935, 1572);
    // Eight buttons to a row, three rows. Example: Track_9 (caption 10) is column 9 % 8 = 1 and
    // row 9 / 8 = 1, so it sits at left 720, top 720.
    for (int i = 0; i < 24; ++i) {
        auto* b = new TrackButton(w.TrackArmFrm);
        b->setObjectName(Indexed("Track", i));
        b->setText(QString::number(i + 1));
        b->setAutoFillBackground(true);
        Place(b, 120 + 600 * (i % 8), 360 + 360 * (i / 8), 372, 252);
        w.Track[i] = b;
    }

    // Middle column
    w.Frame6 = Frame(client, "Frame6", "Midi Input Port", 5160, 120, 2055, 612);
    // The middle column's frames are stacked 720 twips apart, from a top of 120 down to 2400.
    w.InputDevCombo = Make<ComboBox>(w.Frame6, "InputDevCombo", 120, 240, 1815, 315);
    w.Frame4 = Frame(client, "Frame4", "Midi Output Port", 5160, 840, 2055, 612);
    w.OutputDevCombo = Make<ComboBox>(w.Frame4, "OutputDevCombo", 120, 240, 1815, 315);
    w.Frame3 = Frame(client, "Frame3", "Midi Device Number", 5160, 1560, 2055, 612);
    w.MMCDevNumCombo = Make<ComboBox>(w.Frame3, "MMCDevNumCombo", 120, 240, 1815, 315);
    w.Frame5 = Frame(client, "Frame5", "Midi Message Transmitted", 5160, 2400, 2055, 612);
    w.MessageDisplay = Make<QLabel>(w.Frame5, "MessageDisplay", 120, 240, 1815, 255);
    w.MessageDisplay->setAlignment(Qt::AlignCenter);
    w.MessageDisplay->setFont(SerifFont(10.5));
    // A one-line list box with no frame of its own, labelled by the "A-P advance" label to its
    // right.
    w.AutoPunchLeadTime = Make<ListBox>(client, "AutoPunchLeadTime", 5160, 3120, 615, 255);
    w.AutoPunchLeadTimeLbl = Make<QLabel>(client, "AutoPunchLeadTimeLbl", 5880, 3120, 1335, 255);
    w.AutoPunchLeadTimeLbl->setText("A-P advance");
    w.ProductLabel = Make<QLabel>(client, "ProductLabel", 5160, 3720, 2055, 855);
    w.ProductLabel->setText("Product Label");
    w.ProductLabel->setAlignment(Qt::AlignCenter);
    w.ProductLabel->setWordWrap(true);
    w.ProductLabel->setFont(SerifFont(10.5, true));
    // Three device number combos for the track groups, at tops 360, 720 and 1080 inside their
    // frame.
    w.Frame1_0 = Frame(client, "Frame1_0", "Midi Device Number", 5160, 4800, 2055, 1575);
    for (int i = 0; i < 3; ++i) {
        auto* c = new ComboBox(w.Frame1_0);
        c->setObjectName(Indexed("TrkDevNumCombo", i));
        Place(c, 120, 360 + 360 * i, 1815, 315);
        w.TrkDevNumCombo[i] = c;
    }

    // Right column
    w.TraceBufferFrame = Frame(client, "TraceBufferFrame", "Trace Buffer", 7320, 120, 4575, 6255);
    w.TraceBuffer = Make<QListWidget>(w.TraceBufferFrame, "TraceBuffer", 120, 240, 4335, 5130);
    w.TraceBuffer->setUniformItemSizes(true);  // keeps 10,000 lines cheap
    w.TraceBuffer->setVisible(false);
    // The four trace option boxes are placed 1080 twips apart in one row under the trace list.
    const char* options[] = {"Input", "Output", "Misc", "MTC"};
    for (int i = 0; i < 4; ++i) {
        auto* c = new QCheckBox(w.TraceBufferFrame);
        c->setObjectName(Indexed("TraceOptions", i));
        c->setText(options[i]);
        Place(c, 120 + 1080 * i, 5400, 975, 255);
        w.TraceOptions[i] = c;
    }
    // Clear starts hidden like the trace list; Save and MIDI Reset are left visible here.
    w.TraceBufferClear = Make<QPushButton>(w.TraceBufferFrame, "TraceBufferClear", 360, 5760, 732, 372);
    w.TraceBufferClear->setText("Clear");
    w.TraceBufferClear->setVisible(false);
    w.TraceBufferSave = Make<QPushButton>(w.TraceBufferFrame, "TraceBufferSave", 1440, 5760, 732, 372);
    w.TraceBufferSave->setText("Save");
    w.MidiReset = Make<QPushButton>(w.TraceBufferFrame, "MidiReset", 3000, 5760, 1335, 375);
    w.MidiReset->setText("MIDI Reset");

    // Timers
    w.Timer1 = new QTimer(this);
    w.Timer1->setObjectName("Timer1");
    w.Timer1->setInterval(500);
    w.AutoLoopDelayTimer = new QTimer(this);
    w.AutoLoopDelayTimer->setObjectName("AutoLoopDelayTimer");
    w.AutoLoopDelayTimer->setInterval(1000);
}

void MainFrm::buildMenus() {
    QMenuBar* bar = menuBar();
    // A top-level menu; the menu and its title action get the same name, and w.menuMain keeps the
    // menu by its position.
    auto top = [&](int i, const char* caption) {
        QMenu* m = bar->addMenu(caption);
        m->setObjectName(Indexed("menuMain", i));
        m->menuAction()->setObjectName(Indexed("menuMain", i));
        w.menuMain[i] = m;
        return m;
    };
    // A "-" caption becomes a separator that still fills an array slot, so indexes follow the
    // caption list: in menuFile, Open is 0, Save 1, Delete 3 and Exit 5.
    auto items = [&](QMenu* menu, auto& array, const char* name, std::initializer_list<const char*> captions) {
        int i = 0;
        for (const char* c : captions) {
            QAction* a = QString(c) == "-" ? menu->addSeparator() : menu->addAction(c);
            a->setObjectName(Indexed(name, i));
            array[i++] = a;
        }
    };
    // The array holds the submenu's title action; the menu itself gets a "_menu" suffix so that
    // the two object names differ.
    auto sub = [&](QMenu* menu, auto& array, int i, const char* name, const char* caption) {
        QMenu* m = menu->addMenu(caption);
        m->setObjectName(Indexed(name, i) + "_menu");
        m->menuAction()->setObjectName(Indexed(name, i));
        array[i] = m->menuAction();
        return m;
    };
    auto separator = [&](QMenu* menu, auto& array, int i, const char* name) {
        QAction* a = menu->addSeparator();
        a->setObjectName(Indexed(name, i));
        array[i] = a;
    };

    QMenu* file = top(0, "&File");
    items(file, w.menuFile, "menuFile", {"&Open", "&Save", "-", "&Delete", "-", "E&xit"});

    QMenu* actions = top(1, "&Actions");
    QMenu* locClear = sub(actions, w.menuActions, 0, "menuActions", "Locate &Clear");
    items(locClear, w.menuLocateClear, "menuLocateClear",
          {"Locate &1", "Locate &2", "Locate &3", "Locate &4", "Locate &5", "&All"});
    separator(actions, w.menuActions, 1, "menuActions");
    QMenu* lock = sub(actions, w.menuActions, 2, "menuActions", "&Transport Lock");
    items(lock, w.menuRecordLock, "menuRecordLock", {"&Lock", "&Unlock"});

    QMenu* options = top(2, "&Options");
    QMenu* feature = sub(options, w.menuOptions, 0, "menuOptions", "&Feature Display");
    items(feature, w.menuFeatureDisplay, "menuFeatureDisplay", {"&Basic", "&Intermediate", "&Advanced", "&Debug"});
    separator(options, w.menuOptions, 1, "menuOptions");
    QMenu* count = sub(options, w.menuOptions, 2, "menuOptions", "MDM Track &Count");
    items(count, w.menuMDMTrackCount, "menuMDMTrackCount", {"&8 tracks", "&24 tracks"});
    QMenu* type = sub(options, w.menuOptions, 3, "menuOptions", "MDM &Device Type");
    items(type, w.menuMDMDeviceType, "menuMDMDeviceType", {"Type &1 (Tascam, Yamaha, etc.)", "Type &2 (Mackie)"});
    separator(options, w.menuOptions, 4, "menuOptions");
    // Options items 5, 7, 13 and 15 are plain actions set up by hand between the separators, and
    // DisplayModes::menuOptions_Click switches on exactly these indexes.
    w.menuOptions[5] = options->addAction("&Lock Midi Devices");
    w.menuOptions[5]->setObjectName("menuOptions_5");
    separator(options, w.menuOptions, 6, "menuOptions");
    w.menuOptions[7] = options->addAction("&Track Labels");
    w.menuOptions[7]->setObjectName("menuOptions_7");
    separator(options, w.menuOptions, 8, "menuOptions");
    QMenu* scrub = sub(options, w.menuOptions, 9, "menuOptions", "&Scrub Resolution");
    items(scrub, w.menuScrubSensitivity, "menuScrubSensitivity", {"&1.00", "0.&50", "0.&20", "0.1&0", "0&.05"});
    separator(options, w.menuOptions, 10, "menuOptions");
    QMenu* misc = sub(options, w.menuOptions, 11, "menuOptions", "&Miscellaneous");
    items(misc, w.menuMisc, "menuMisc", {"&One Touch Record", "&Always on Top"});
    separator(options, w.menuOptions, 12, "menuOptions");
    w.menuOptions[13] = options->addAction("&Remote Control");  // checked while the server runs
    w.menuOptions[13]->setObjectName("menuOptions_13");
    separator(options, w.menuOptions, 14, "menuOptions");
    w.menuOptions[15] = options->addAction("Controller L&earn...");
    w.menuOptions[15]->setObjectName("menuOptions_15");

    QMenu* helpMenu = top(3, "&Help");
    items(helpMenu, w.menuHelp, "menuHelp",
          {"&Help", "-", "Hot &Keys", "-", "&Jog / Scrub", "-", "Auto &Punch", "-", "&About"});
    // Two empty menus hold slots 4 and 5, so that the License menu keeps index 6.
    top(4, "");
    top(5, "");
    QMenu* license = top(6, "&License");
    items(license, w.menuLicense, "menuLicense", {"&License Agreement"});

    // Items that carry a check mark.
    for (auto* a : w.menuRecordLock) a->setCheckable(true);
    for (auto* a : w.menuFeatureDisplay) a->setCheckable(true);
    for (auto* a : w.menuMDMTrackCount) a->setCheckable(true);
    for (auto* a : w.menuMDMDeviceType) a->setCheckable(true);
    for (auto* a : w.menuScrubSensitivity) a->setCheckable(true);
    for (auto* a : w.menuMisc) a->setCheckable(true);
    w.menuOptions[5]->setCheckable(true);
    w.menuOptions[7]->setCheckable(true);
    w.menuOptions[13]->setCheckable(true);
}

void MainFrm::wireEvents() {
    // A menu item's Click: the user chose it. Qt flips a checkable item's
    // mark before triggered; the handlers own the marks, so undo that first.
    auto menu = [this](QAction* a, const char* name, std::function<void()> handler) {
        connect(a, &QAction::triggered, this, [this, a, name, handler] {
            if (a->isCheckable()) {
                QSignalBlocker block(a);
                a->setChecked(!a->isChecked());
            }
            Handle(name, handler);
        });
    };
    // Connects each plain item of a menu array and passes its position to method. Null slots,
    // separators and submenu titles are skipped, so in menuOptions only items 5, 7, 13 and 15
    // reach a handler.
    auto menuArray = [&](auto& array, const char* name, auto method) {
        for (int i = 0; i < static_cast<int>(array.size()); ++i)
            if (array[i] && !array[i]->isSeparator() && !array[i]->menu())
                menu(array[i], name, [this, method, i] { method(static_cast<int16_t>(i)); });
    };

    // Every control event goes through Handle under its own event name, which also names the event
    // in error reports.
    for (int i = 0; i < 5; ++i)
        connect(w.Command1[i], &QPushButton::clicked, this,
                [this, i] { Handle("Command1_Click", [this, i] { transport.Command1_Click(i); }); });
    for (int i = 0; i < 5; ++i)
        connect(w.locate[i], &QPushButton::clicked, this,
                [this, i] { Handle("locate_Click", [this, i] { locate.locate_Click(i); }); });
    for (int i = 0; i < 4; ++i) {
        connect(w.hrs[i], &ListBox::Click, this, [this, i] { Handle("hrs_Click", [this, i] { locate.hrs_Click(i); }); });
        connect(w.mins[i], &ListBox::Click, this, [this, i] { Handle("mins_Click", [this, i] { locate.mins_Click(i); }); });
        connect(w.secs[i], &ListBox::Click, this, [this, i] { Handle("secs_Click", [this, i] { locate.secs_Click(i); }); });
        connect(w.frs[i], &ListBox::Click, this, [this, i] { Handle("frs_Click", [this, i] { locate.frs_Click(i); }); });
    }
    // editTextChanged fires for text set by code as well as for typing.
    connect(w.hmsf, &QComboBox::editTextChanged, this, [this] { Handle("hmsf_Change", [this] { locate.hmsf_Change(); }); });
    connect(w.hmsf, &ComboBox::Click, this, [this] { Handle("hmsf_Click", [this] { locate.hmsf_Click(); }); });
    // Focus loss and typed keys of hmsf have no signal, so an event filter catches them.
    OnEvents(w.hmsf, [this](QEvent* e) {
        if (e->type() == QEvent::FocusOut) {
            // Opening the drop-down list keeps the box in use.
            if (static_cast<QFocusEvent*>(e)->reason() != Qt::PopupFocusReason)
                Handle("hmsf_LostFocus", [this] { locate.hmsf_LostFocus(); });
            return false;
        }
        if (e->type() != QEvent::KeyPress) return false;
        int ascii = KeyAscii(static_cast<QKeyEvent*>(e));
        if (ascii < 0) return false;
        // ascii is taken by reference: a handler that sets it to 0 makes the filter return true,
        // and the key never reaches the box.
        Handle("hmsf_KeyPress", [this, &ascii] { locate.hmsf_KeyPress(ascii); });
        return ascii == 0;
    });
    connect(w.AutoPunchLeadTime, &ListBox::Click, this,
            [this] { Handle("AutoPunchLeadTime_Click", [this] { locate.AutoPunchLeadTime_Click(); }); });
    OnEvents(w.AutoPunchLeadTime, [this](QEvent* e) {
        if (e->type() != QEvent::KeyPress) return false;
        int ascii = KeyAscii(static_cast<QKeyEvent*>(e));
        if (ascii < 0) return false;
        Handle("AutoPunchLeadTime_KeyPress", [this, &ascii] { locate.AutoPunchLeadTime_KeyPress(ascii); });
        return ascii == 0;
    });
    // These hooks call locate's code directly from input's handlers, without a Handle of their
    // own.
    input.automationCheck = [this](int16_t piece) { locate.AutoActionCheck(piece); };
    input.beforeQuarterFrame = [this](int16_t piece) { locate.BeforeQuarterFrame(piece); };
    input.otherQuarterFrame = [this](int16_t piece) { locate.LateLoopCheck(piece); };
    // toggled also fires when code changes a box's check state, unlike clicked, so setting these
    // boxes from code runs their Click handlers.
    for (int i = 0; i < 2; ++i)
        connect(w.AutoPunch[i], &QCheckBox::toggled, this,
                [this, i] { Handle("AutoPunch_Click", [this, i] { locate.AutoPunch_Click(i); }); });
    connect(w.AutoLoop, &QCheckBox::toggled, this, [this] { Handle("AutoLoop_Click", [this] { locate.AutoLoop_Click(); }); });
    for (int i = 0; i < 24; ++i)
        connect(w.Track[i], &QPushButton::clicked, this,
                [this, i] { Handle("Track_Click", [this, i] { tracks.Track_Click(i); }); });
    connect(w.TrackLabelNum, &ComboBox::Click, this,
            [this] { Handle("TrackLabelNum_Click", [this] { tracks.TrackLabelNum_Click(); }); });
    connect(w.TrkLblExit, &QPushButton::clicked, this,
            [this] { Handle("TrkLblExit_Click", [this] { tracks.TrkLblExit_Click(); }); });
    // The handler receives the typed character by reference; setting it to 0 swallows the key.
    InstallKeyPress(*this, *w.TrackLabelTxt, "TrackLabelTxt_KeyPress",
                    [this](int& KeyAscii) { tracks.TrackLabelTxt_KeyPress(KeyAscii); });
    connect(w.TimeDisplay, &ChangeLabel::Change, this,
            [this] { Handle("TimeDisplay_Change", [this] { input.TimeDisplay_Change(); }); });

    connect(w.InputDevCombo, &ComboBox::Click, this,
            [this] { Handle("InputDevCombo_Click", [this] { ports.InputDevCombo_Click(); }); });
    connect(w.OutputDevCombo, &ComboBox::Click, this,
            [this] { Handle("OutputDevCombo_Click", [this] { ports.OutputDevCombo_Click(); }); });
    connect(w.MMCDevNumCombo, &ComboBox::Click, this,
            [this] { Handle("MMCDevNumCombo_Click", [this] { ports.MMCDevNumCombo_Click(); }); });
    for (int i = 0; i < 3; ++i)
        connect(w.TrkDevNumCombo[i], &ComboBox::Click, this,
                [this, i] { Handle("TrkDevNumCombo_Click", [this, i] { ports.TrkDevNumCombo_Click(i); }); });
    connect(w.TraceBufferClear, &QPushButton::clicked, this,
            [this] { Handle("TraceBufferClear_Click", [this] { trace.TraceBufferClear_Click(); }); });
    connect(w.TraceBufferSave, &QPushButton::clicked, this,
            [this] { Handle("TraceBufferSave_Click", [this] { trace.TraceBufferSave_Click(); }); });
    connect(w.MidiReset, &QPushButton::clicked, this,
            [this] { Handle("MidiReset_Click", [this] { ports.MidiReset_Click(); }); });

    // Timer ticks go through Deliver with coalescing: ticks that arrive during a handler or while
    // a box is open collapse into one held tick.
    connect(w.Timer1, &QTimer::timeout, this,
            [this] { Deliver("Timer1_Timer", [this] { transport.Timer1_Timer(); }, true); });
    connect(w.AutoLoopDelayTimer, &QTimer::timeout, this,
            [this] { Deliver("AutoLoopDelayTimer_Timer", [this] { locate.AutoLoopDelayTimer_Timer(); }, true); });

    // Incoming messages coalesce as well, since one run of the message handler takes every message
    // waiting. Errors, overruns and refusals are not coalesced, so each one is reported.
    MIDIInput1->Message = [this] {
        Deliver(kMessageEvent, [this] { input.MIDIInput1_Message(); }, true);
    };
    MIDIInput1->Error = [this](int code, const std::string& text) {
        Deliver("MIDIInput1_Error", [this, code, text] { ports.MIDIInput1_Error(code, text); });
    };
    MIDIOutput1->Error = [this](int code, const std::string& text) {
        Deliver("MIDIOutput1_Error", [this, code, text] { ports.MIDIOutput1_Error(code, text); });
    };
    MIDIInput1->Overrun = [this](int code, const std::string& text) {
        Deliver("MIDIInput1_Overrun", [this, code, text] { input.MIDIInput1_Overrun(code, text); });
    };
    // A refused send reaches the MMC code as a RunTimeError whose source is "MIDIOutput", after
    // the number of bytes refused.
    MIDIOutput1->Refused = [this](std::size_t size, int code, const std::string& text) {
        Deliver("MIDIOutput1_Refused",
                [this, size, code, text] { mmc.MMC_OutFailed(size, RunTimeError(code, text, "MIDIOutput")); });
    };

    menuArray(w.menuFile, "menuFile_Click", [this](int16_t i) { config.menuFile_Click(i); });
    menuArray(w.menuLocateClear, "menuLocateClear_Click", [this](int16_t i) { locate.menuLocateClear_Click(i); });
    menuArray(w.menuRecordLock, "menuRecordLock_Click", [this](int16_t i) { transport.menuRecordLock_Click(i); });
    menuArray(w.menuFeatureDisplay, "menuFeatureDisplay_Click",
              [this](int16_t i) { display.menuFeatureDisplay_Click(i); });
    menuArray(w.menuMDMTrackCount, "menuMDMTrackCount_Click", [this](int16_t i) { tracks.menuMDMTrackCount_Click(i); });
    menuArray(w.menuMDMDeviceType, "menuMDMDeviceType_Click", [this](int16_t i) { tracks.menuMDMDeviceType_Click(i); });
    menuArray(w.menuOptions, "menuOptions_Click", [this](int16_t i) { display.menuOptions_Click(i); });
    menuArray(w.menuScrubSensitivity, "menuScrubSensitivity_Click",
              [this](int16_t i) { hotKeys.menuScrubSensitivity_Click(i); });
    menuArray(w.menuMisc, "menuMisc_Click", [this](int16_t i) { display.menuMisc_Click(i); });
    menuArray(w.menuHelp, "menuHelp_Click", [this](int16_t i) { help.menuHelp_Click(i); });
    menuArray(w.menuLicense, "menuLicense_Click", [this](int16_t i) { help.menuLicense_Click(i); });

    // Installed last: an application-wide filter that sees each key before the focused control and
    // its own filters do.
    InstallKeyPreview(*this);
    InstallJogLampMouse(*this);
    InstallPlainToolTips(*this);
}

// Runs one handler and turns any RunTimeError or std::exception into a reported error. Other
// exceptions are allowed to leave. depth_ stays raised while the handler runs, so events delivered
// meanwhile are held back.
void MainFrm::invoke(const char* name, const std::function<void()>& handler) {
    ++depth_;
    try {
        if (BeforeHandler) BeforeHandler(name);
        handler();
    } catch (const RunTimeError& e) {
        ReportError(std::string(name) + " Error: ", e);
    } catch (const std::exception& e) {
        // Exceptions that are not RunTimeError are reported with code 1 and their what() text.
        ReportError(std::string(name) + " Error: ", RunTimeError(1, e.what()));
    }
    --depth_;
}

// The outermost event does the full round: quiet messages first, then the handler, then the held
// events, then remote, session and accessibility updates. A nested event runs only its handler,
// and the outermost one finishes the round for it.
void MainFrm::Handle(const char* name, const std::function<void()>& handler) {
    if (destroying_) return;
    if (depth_ > 0) {
        invoke(name, handler);
        return;
    }
    // Quarter frames that change nothing on screen and fire nothing wait in
    // the input queue rather than wake the window (three in four of them
    // while stopped). They arrived before this event, so they are handled
    // before it; and while handlers run, which may start the transport or
    // move the action phase, every message asks for its event.
    MIDIInput1->setQuietQuarterFrames(0);
    // A message event is not preceded by a second run of its own handler.
    if (std::strcmp(name, kMessageEvent) != 0 && MIDIInput1->takeQuietMessages())
        invoke(kMessageEvent, [this] { input.MIDIInput1_Message(); });
    invoke(name, handler);
    // depth_ is back at zero here, so the events held back during the handler now run in their
    // order.
    runDeferred();
    // Remote subscribers hear of what the handlers changed.
    remote.Publish();
    // A session manager hears when the set-up changes.
    nsm.Check(name);
    access.Sync();
    // An overdue loop starts at the next quarter frame, whichever piece.
    MIDIInput1->setQuietQuarterFrames(
        st.LoopOverdue ? 0 : midi::QuietQuarterFramePieces(st.TransportState == 1, st.AutoActionPhase));
}

// At depth zero the event runs at once through Handle. Otherwise it is queued, and with coalesce a
// name already waiting drops the newcomer and keeps the earlier place. Example: three Timer1 ticks
// while a box is open leave a single Timer1_Timer in the queue.
void MainFrm::Deliver(const char* name, std::function<void()> handler, bool coalesce) {
    if (destroying_) return;
    if (depth_ > 0) {
        if (coalesce)
            for (const auto& waiting : deferred_)
                if (waiting.first == name) return;
        deferred_.emplace_back(name, std::move(handler));
        return;
    }
    Handle(name, handler);
}

// Each held event runs through invoke, which raises depth_, so events it delivers join the queue
// and this loop picks them up. The remote, session and accessibility updates in Handle come once,
// after the whole queue.
void MainFrm::runDeferred() {
    // Events held back while a handler ran, in their order; each runs as a
    // handler of its own and may hold back further events.
    while (depth_ == 0 && !deferred_.empty()) {
        auto [name, handler] = std::move(deferred_.front());
        deferred_.pop_front();
        invoke(name, handler);
    }
}

// The error's source becomes the title of the box.
void MainFrm::ReportError(const std::string& prefix, const RunTimeError& e) {
    ReportProblem(FormatErrorLine(prefix, e), e.source());
}

// In debug mode a problem goes to the trace buffer instead of a box.
void MainFrm::ReportProblem(const std::string& line, const std::string& title) {
    if (trace.debugMode()) {
        trace.DebugTrace(line);
        return;
    }
    try {
        MsgBox(line, title);
    } catch (...) {
        // A box that cannot be shown leaves nothing else to tell.
    }
}

// depth_ is raised for as long as the box is open, so Deliver holds back timer ticks and messages
// until it closes.
BoxAnswer MainFrm::MsgBox(const std::string& text, const std::string& title, BoxButtons buttons, BoxIcon icon,
                          int defaultButton) {
    // A box belongs to whoever shows it: while it is open, MIDI messages
    // and timer ticks wait.
    ++depth_;
    // The destructor lowers depth_ again even when show throws.
    struct Leave {
        MainFrm* f;
        ~Leave() { --f->depth_; }
    } leave{this};
    return boxes->show({text, title, buttons, icon, defaultButton});
}

// Form_Unload runs before the close is accepted, and the close is accepted in every case.
void MainFrm::closeEvent(QCloseEvent* e) {
    Form_Unload();
    e->accept();
}

} // namespace vt::ui
