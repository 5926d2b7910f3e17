/*
 * Checks how the main window answers its display-mode, Options and Misc menu items. For each
 * display mode it checks the client size in twips, which client-area controls lie inside that
 * size, which Options items show, and whether the trace controls and debug tracing follow Debug
 * mode. A parameterised test runs once per entry of kModes against the kPlaces table. Fixed tests
 * cover the start-up state, keeping trace lines and the window position across mode changes, and
 * the One Touch Record, device-lock and always-on-top toggles. Each test first loads the window
 * through WindowFixture, then drives it only by triggering menu actions or clicking, and reads
 * widget and state fields back.
 */
#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include "app/ui/Controls.h"
#include "support/WindowFixture.h"

namespace vt::test {
namespace {

// Controls on the client area by the first mode that has them in view:
// 0 Basic, 1 Intermediate, 2 Advanced, 3 Debug.
const std::pair<const char*, int> kPlaces[] = {
    {"TimeCodeDisplay", 0}, {"TrackLabels", 0}, {"TransportControls", 0}, {"JogLamp", 0},
    {"Locator", 1}, {"TrackArmFrm", 1},
    {"Frame6", 2}, {"Frame4", 2}, {"Frame3", 2}, {"Frame5", 2}, {"AutoPunchLeadTime", 2},
    {"AutoPunchLeadTimeLbl", 2}, {"ProductLabel", 2}, {"Frame1_0", 2},
    {"TraceBufferFrame", 3},
};

// The index selects both the menuFeatureDisplay item and the expected ProgDisplayMode value; the
// sizes are in twips and are turned into pixels with ui::Tw before being compared.
struct Mode {
    const char* name;
    int16_t index;
    int widthTwips;
    int heightTwips;
};

// Basic and Intermediate share a width, and Intermediate, Advanced and Debug share a height, so
// each step up only adds area to the right or below, e.g. Advanced grows Intermediate from 5130 to
// 7290 twips wide.
const Mode kModes[] = {
    {"Basic", 0, 5130, 2370},
    {"Intermediate", 1, 5130, 6450},
    {"Advanced", 2, 7290, 6450},
    {"Debug", 3, 11970, 6450},
};

// Lets googletest print a Mode by its name in failure messages rather than as raw bytes.
void PrintTo(const Mode& m, std::ostream* os) { *os << m.name; }

class DisplayModes : public WindowFixture, public ::testing::WithParamInterface<Mode> {};

// Every mode is entered from Debug with a line in the trace, through the menu.
TEST_P(DisplayModes, SizeFramesInViewMenusAndTraceControls) {
    // Going to Debug first and writing one trace line means the final count check proves the line
    // survives the switch into the mode under test, including Debug itself being chosen again.
    const Mode& m = GetParam();
    auto& f = loadWindow();
    auto& w = f.w;
    w.menuFeatureDisplay[3]->trigger();
    f.trace.DebugTrace("kept");
    w.menuFeatureDisplay[m.index]->trigger();
    // Lets queued events run so the geometry read below is settled.
    pump();

    EXPECT_EQ(f.st.ProgDisplayMode, m.index);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(w.menuFeatureDisplay[i]->isChecked(), i == m.index) << i;

    const QSize client(ui::Tw(m.widthTwips), ui::Tw(m.heightTwips));
    EXPECT_EQ(w.client->size(), client);
    EXPECT_TRUE(f.rect().contains(w.client->geometry())) << "the window cuts off its client area";
    // QRect::bottom() is inclusive, so the first row under the menu bar is bottom() + 1, and the
    // client area must start exactly there.
    EXPECT_EQ(w.client->geometry().top(), f.menuBar()->geometry().bottom() + 1);

    // A control whose first mode is at or below the current one must lie wholly inside the client
    // rectangle; otherwise it must start at or past the right or bottom edge. For example, in
    // Intermediate (index 1) Frame6 (first mode 2) must begin at x >= Tw(5130) or y >= Tw(6450).
    for (auto [name, first] : kPlaces) {
        auto* c = w.client->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
        ASSERT_NE(c, nullptr) << name;
        const QRect g = c->geometry();
        if (first <= m.index)
            EXPECT_TRUE(QRect(QPoint(0, 0), client).contains(g)) << name << " is cut off";
        else
            EXPECT_TRUE(g.left() >= client.width() || g.top() >= client.height()) << name << " is partly in view";
    }

    // Options item 0 and items 6 to 11 show in every mode, items 1 to 3 from Intermediate up, and
    // items 4 and 5 from Advanced up.
    EXPECT_TRUE(w.menuOptions[0]->isVisible());
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(w.menuOptions[i]->isVisible(), m.index >= 1) << i;
    for (int i = 4; i <= 5; ++i) EXPECT_EQ(w.menuOptions[i]->isVisible(), m.index >= 2) << i;
    for (int i = 6; i <= 11; ++i) EXPECT_TRUE(w.menuOptions[i]->isVisible()) << i;

    const bool debug = m.index == 3;
    // isHidden reads each widget's own hidden flag, so the check does not depend on whether the
    // parents are visible; these seven controls show only in Debug.
    for (QWidget* c : std::initializer_list<QWidget*>{w.TraceBuffer, w.TraceBufferClear, w.TraceBufferSave, w.MidiReset,
                                                      w.TraceOptions[0], w.TraceOptions[1], w.TraceOptions[2]})
        EXPECT_EQ(!c->isHidden(), debug) << c->objectName().toStdString();
    // The fourth trace option stays shown in every mode, unlike the first three.
    EXPECT_FALSE(w.TraceOptions[3]->isHidden());
    EXPECT_EQ(f.trace.debugMode(), debug);
    EXPECT_EQ(w.TraceBuffer->count(), 1);  // hidden or shown, the line stays
}

// The name generator suffixes each instance with its mode name, e.g. the Advanced case ends in
// /Advanced.
INSTANTIATE_TEST_SUITE_P(Modes, DisplayModes, ::testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.name); });

class WindowOptions : public WindowFixture {};

// Without any menu action the window comes up in Advanced (index 2) at that mode's size, with
// debug tracing off.
TEST_F(WindowOptions, StartUpShowsTheAdvancedDisplay) {
    auto& f = loadWindow();
    EXPECT_EQ(f.st.ProgDisplayMode, 2);
    EXPECT_TRUE(f.w.menuFeatureDisplay[2]->isChecked());
    EXPECT_EQ(f.w.client->size(), QSize(ui::Tw(7290), ui::Tw(6450)));
    EXPECT_FALSE(f.trace.debugMode());
}

// Lines written in Debug stay in TraceBuffer while another mode turns debug tracing off; returning
// shows both, oldest first, so "two" is at index 1.
TEST_F(WindowOptions, LeavingDebugHidesTheLinesAndComingBackShowsThemAgain) {
    auto& f = loadWindow();
    auto& w = f.w;
    w.menuFeatureDisplay[3]->trigger();
    f.trace.DebugTrace("one");
    f.trace.DebugTrace("two");
    w.menuFeatureDisplay[0]->trigger();
    EXPECT_FALSE(f.trace.debugMode());
    w.menuFeatureDisplay[3]->trigger();
    ASSERT_EQ(w.TraceBuffer->count(), 2);
    EXPECT_EQ(w.TraceBuffer->item(1)->text(), "two");
}

// The order visits every mode and includes both shrinking (into Basic) and growing (into Debug);
// the position is compared after each step.
TEST_F(WindowOptions, TheWindowKeepsItsPlaceWhenTheModeChanges) {
    auto& f = loadWindow();
    f.move(140, 90);
    pump();
    const QPoint before = f.pos();
    for (int m : {0, 3, 1, 2}) {
        f.w.menuFeatureDisplay[m]->trigger();
        EXPECT_EQ(f.pos(), before) << m;
    }
}

// clearSent drops whatever loading sent, so only the bytes from clicking Command1[4] are compared;
// with One Touch Record on that click must send the record strobe followed by play, in that order.
TEST_F(WindowOptions, OneTouchRecordFollowsItsCheckMark) {
    auto& f = loadWindow();
    f.w.menuMisc[0]->trigger();
    EXPECT_TRUE(f.w.menuMisc[0]->isChecked());
    EXPECT_TRUE(f.st.OneTouchRecord);
    backend->clearSent();
    QTest::mouseClick(f.w.Command1[4], Qt::LeftButton);
    EXPECT_EQ(backend->allSent(), (std::vector<midi::Bytes>{f.mmc.cmds.MMC_RecStrobe, f.mmc.cmds.MMC_Play}));

    f.w.menuMisc[0]->trigger();
    EXPECT_FALSE(f.w.menuMisc[0]->isChecked());
    EXPECT_FALSE(f.st.OneTouchRecord);
}

// Each trigger flips both the check mark and st.MidiDevIDLock together.
TEST_F(WindowOptions, LockMidiDevicesTogglesWithEachChoice) {
    auto& f = loadWindow();
    f.w.menuOptions[5]->trigger();
    EXPECT_TRUE(f.w.menuOptions[5]->isChecked());
    EXPECT_TRUE(f.st.MidiDevIDLock);
    f.w.menuOptions[5]->trigger();
    EXPECT_FALSE(f.w.menuOptions[5]->isChecked());
    EXPECT_FALSE(f.st.MidiDevIDLock);
}

TEST_F(WindowOptions, AlwaysOnTopOnAndOffKeepsPositionSizeAndMode) {
    auto& f = loadWindow();
    f.w.menuFeatureDisplay[1]->trigger();  // Intermediate: not the first mode, nor start-up's
    f.move(150, 100);
    pump();
    const QPoint pos = f.pos();
    const QSize size = f.size();
    const QSize client = f.w.client->size();

    // Each toggle must leave the window shown, with the same position, size, client size and
    // display mode as before it.
    f.w.menuMisc[1]->trigger();
    pump();
    EXPECT_TRUE(f.w.menuMisc[1]->isChecked());
    EXPECT_TRUE(f.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.pos(), pos);
    EXPECT_EQ(f.size(), size);
    EXPECT_EQ(f.w.client->size(), client);
    EXPECT_EQ(f.st.ProgDisplayMode, 1);

    f.w.menuMisc[1]->trigger();
    pump();
    EXPECT_FALSE(f.w.menuMisc[1]->isChecked());
    EXPECT_FALSE(f.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.pos(), pos);
    EXPECT_EQ(f.size(), size);
    EXPECT_EQ(f.st.ProgDisplayMode, 1);
}

// The offscreen platform activates every window it shows, whatever it is
// asked; what can be checked is that the window system is asked to show the
// window without activating it.
class ShowSpy : public QObject {
public:
    // One entry per Show event, holding whether WA_ShowWithoutActivating was set when that show
    // happened.
    std::vector<bool> withoutActivating;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show)
            withoutActivating.push_back(static_cast<QWidget*>(o)->testAttribute(Qt::WA_ShowWithoutActivating));
        // Returning false passes the event on, so the window still handles its own show.
        return false;
    }
};

// Turning always-on-top on and off must produce at least one show, every show during the toggles
// must carry the attribute, and the attribute must be cleared afterwards.
TEST_F(WindowOptions, AlwaysOnTopShowsTheWindowWithoutActivatingIt) {
    auto& f = loadWindow();
    ShowSpy spy;
    f.installEventFilter(&spy);
    f.w.menuMisc[1]->trigger();
    f.w.menuMisc[1]->trigger();
    f.removeEventFilter(&spy);
    ASSERT_FALSE(spy.withoutActivating.empty());
    for (bool b : spy.withoutActivating) EXPECT_TRUE(b);
    EXPECT_FALSE(f.testAttribute(Qt::WA_ShowWithoutActivating));  // later shows may activate again
}

} // namespace
} // namespace vt::test
