/*
 * Tests scrubbing with the mouse on the Jog lamp. The fixture enters jog mode at a chosen
 * resolution, sends synthetic press and move events to the lamp, and compares what the backend
 * recorded with the window's prebuilt MMC messages. A parameter table checks that one move event
 * gives at most one jog step, in the direction of its travel, and that the resolution sets the
 * smallest travel that counts. Further tests cover travel that does not add up over events,
 * vertical moves, button filtering, rounding the pointer to 16 bits, and the resolution menu.
 */
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>

#include "support/WindowFixture.h"

namespace vt::test {
namespace {

using S = mmc::CommandSet;

// The Jog lamp in jog mode, pressed and dragged with real mouse events in
// pixels from its left edge.
class Scrub : public WindowFixture {
protected:
    // The sensitivity is set before index 5 switches jog on. The sent log is cleared afterwards,
    // so the Jog On message never appears in a test's expectations.
    ui::MainFrm& jogging(int16_t resolution) {
        auto& f = loadWindow();
        f.hotKeys.SetScrubSensitivity(resolution);
        f.transport.Command1_Click(5);
        EXPECT_FALSE(f.w.JogLamp->isHidden());
        backend->clearSent();
        return f;
    }
    // sendEvent delivers the event synchronously, so ScrubLastX and the sent log can be checked as
    // soon as this returns. The global position is mapped from the lamp so both coordinates agree.
    void mouse(QEvent::Type type, int x, int y, Qt::MouseButton button, Qt::MouseButtons held) {
        const QPointF local(x, y);
        QMouseEvent e(type, local, frm->w.JogLamp->mapToGlobal(local), button, held, Qt::NoModifier);
        QApplication::sendEvent(frm->w.JogLamp, &e);
    }
    // A press reports the same button as both the changed button and the held set, so a right
    // press holds only the right button.
    void press(int x, int y = 10, Qt::MouseButton b = Qt::LeftButton) { mouse(QEvent::MouseButtonPress, x, y, b, b); }
    // A move changes no button and lists only the held ones, so tests can mix buttons to check the
    // left-button-only rule.
    void drag(int x, int y = 10, Qt::MouseButtons held = Qt::LeftButton) {
        mouse(QEvent::MouseMove, x, y, Qt::NoButton, held);
    }
    // Resolves pointers-to-member against the window's command set, in the given order, so the
    // result compares directly with backend->allSent().
    std::vector<midi::Bytes> steps(std::initializer_list<mmc::Message S::*> messages) const {
        std::vector<midi::Bytes> out;
        for (auto m : messages) out.push_back(frm->mmc.cmds.*m);
        return out;
    }
};

struct DragCase {
    int16_t resolution;  // menu index: 0 is "1.00", 3 is "0.10"
    int travel;          // pixels between the press and the drag event
    int steps;           // +1 one forward step, -1 one reverse step, 0 none
};

class ScrubDrags : public Scrub, public ::testing::WithParamInterface<DragCase> {};

// Presses at x 100 and makes one move at y 12. ScrubLastX must follow the move even when no step
// goes out. A sent step leaves state 7 going forward and 6 going back, the same states the
// transport table expects for Jog FWD and Jog REV.
TEST_P(ScrubDrags, OneDragEventGivesAtMostOneStepInItsDirection) {
    const DragCase c = GetParam();
    auto& f = jogging(c.resolution);
    press(100);
    drag(100 + c.travel, 12);
    std::vector<midi::Bytes> expected;
    if (c.steps > 0) expected = steps({&S::MMC_JogFwd});
    if (c.steps < 0) expected = steps({&S::MMC_JogRev});
    EXPECT_EQ(backend->allSent(), expected);
    EXPECT_EQ(f.st.ScrubLastX, 100 + c.travel);
    if (c.steps != 0) EXPECT_EQ(f.st.TransportState, c.steps > 0 ? 7 : 6);
}

// Each case name is built from the resolution, the side and the travel, for example {3, -10, -1}
// gives "Resolution0_10_Left10". Any index other than 0 is named 0_10, and only 0 and 3 are used.
INSTANTIATE_TEST_SUITE_P(Table, ScrubDrags,
                         ::testing::Values(DragCase{0, 1, 1}, DragCase{0, 9, 1}, DragCase{0, 10, 1}, DragCase{0, 40, 1},
                                           DragCase{0, -1, -1}, DragCase{0, -9, -1}, DragCase{0, -10, -1},
                                           DragCase{0, -40, -1}, DragCase{3, 1, 0}, DragCase{3, 9, 0},
                                           DragCase{3, 10, 1}, DragCase{3, 40, 1}, DragCase{3, -1, 0},
                                           DragCase{3, -9, 0}, DragCase{3, -10, -1}, DragCase{3, -40, -1}),
                         [](const auto& info) {
                             const DragCase& c = info.param;
                             return std::string(c.resolution == 0 ? "Resolution1_00" : "Resolution0_10") +
                                    (c.travel < 0 ? "_Left" : "_Right") + std::to_string(std::abs(c.travel));
                         });

// Resolution 3 has divisor 10. Each 5-pixel move stays below 10, so 45 pixels in total send
// nothing. Then 45 to 57 is 12 and gives one forward step, 57 to 50 is -7 and gives none while
// still updating the last x, and 50 to 30 is -20 and gives one reverse step.
TEST_F(Scrub, TravelIsMeasuredBetweenTwoEventsAndNeverAddsUp) {
    jogging(3);
    press(0);
    for (int x = 5; x <= 45; x += 5) drag(x);  // 45 pixels in steps of 5
    EXPECT_TRUE(backend->allSent().empty());
    drag(57);  // 12 at once
    drag(50);  // 7 back
    drag(30);  // 20 back
    EXPECT_EQ(backend->allSent(), steps({&S::MMC_JogFwd, &S::MMC_JogRev}));
}

// With zero horizontal travel, and far below resolution 4's divisor of 20, a move still steps. Its
// direction comes from x: 30 lies right of the left edge and steps forward, while 0 and -6 step in
// reverse. The second press comes without a release and starts again from -6.
TEST_F(Scrub, AVerticalDragStepsByTheSideOfTheLampsLeftEdge) {
    jogging(4);
    press(30);
    drag(30, 0);
    drag(30, 20);
    EXPECT_EQ(backend->allSent(), steps({&S::MMC_JogFwd, &S::MMC_JogFwd}));
    backend->clearSent();

    press(0);
    drag(0, 0);
    press(-6);  // the pointer left the lamp while the button was held
    drag(-6, 25);
    EXPECT_EQ(backend->allSent(), steps({&S::MMC_JogRev, &S::MMC_JogRev}));
}

// A right press leaves ScrubLastX at 50. Moves holding right only, no button, left with right, or
// middle send nothing and leave the last x alone. A left-only move of 1 pixel at resolution 0 then
// steps forward.
TEST_F(Scrub, OnlyTheLeftButtonAloneScrubs) {
    auto& f = jogging(0);
    press(50);
    press(10, 10, Qt::RightButton);
    EXPECT_EQ(f.st.ScrubLastX, 50);  // a right-button press is no start
    drag(90, 10, Qt::RightButton);
    drag(20, 10, Qt::NoButton);
    drag(80, 10, Qt::LeftButton | Qt::RightButton);
    drag(10, 10, Qt::MiddleButton);
    EXPECT_TRUE(backend->allSent().empty());
    EXPECT_EQ(f.st.ScrubLastX, 50);
    drag(51);
    EXPECT_EQ(backend->allSent(), steps({&S::MMC_JogFwd}));
}

// Calls the press handler directly, without entering jog mode first, so the press records the
// position even outside jog mode.
TEST_F(Scrub, ThePointerIsRoundedToAWholePixel) {
    auto& f = loadWindow();
    f.hotKeys.JogLamp_MouseDown(1, 0, 10.5f, 0);
    EXPECT_EQ(f.st.ScrubLastX, 10);  // half to even
    f.hotKeys.JogLamp_MouseDown(1, 0, 11.5f, 0);
    EXPECT_EQ(f.st.ScrubLastX, 12);
    f.hotKeys.JogLamp_MouseDown(1, 0, -2.6f, 0);
    EXPECT_EQ(f.st.ScrubLastX, -3);
    f.hotKeys.JogLamp_MouseDown(1, 0, 1e9f, 0);  // far outside 16 bits
    EXPECT_EQ(f.st.ScrubLastX, 32767);
}

// The index is passed by reference and limited in place: 7 becomes 4 and -2 becomes 0. Indexes 0
// to 4 map to divisors 1, 2, 5, 10 and 20, with ScrubDivisorNeg holding the negated divisor. Of
// the five menu items, only the applied one stays checked.
TEST_F(Scrub, ResolutionsSetTheMarkAndTheDivisorAndLimitTheIndexInPlace) {
    auto& f = loadWindow();
    struct {
        int16_t index, applied, divisor;
    } const cases[] = {{0, 0, 1}, {1, 1, 2}, {2, 2, 5}, {3, 3, 10}, {4, 4, 20}, {7, 4, 20}, {-2, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        int16_t index = c.index;
        f.hotKeys.SetScrubSensitivity(index);
        EXPECT_EQ(index, c.applied);
        EXPECT_EQ(f.st.ScrubSensitivityNdx, c.applied);
        EXPECT_EQ(f.st.ScrubDivisor, c.divisor);
        EXPECT_EQ(f.st.ScrubDivisorNeg, -c.divisor);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(f.w.menuScrubSensitivity[i]->isChecked(), i == c.applied) << i;
    }
}

// Triggering a checked item again keeps it checked rather than clearing it, so exactly one
// resolution is always chosen.
TEST_F(Scrub, TheMenuChoosesAResolution) {
    auto& f = loadWindow();
    // Start-up leaves "1.00" checked.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(f.w.menuScrubSensitivity[i]->isChecked(), i == 0) << i;
    f.w.menuScrubSensitivity[2]->trigger();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(f.w.menuScrubSensitivity[i]->isChecked(), i == 2) << i;
    EXPECT_EQ(f.st.ScrubSensitivityNdx, 2);
    EXPECT_EQ(f.st.ScrubDivisor, 5);
    f.w.menuScrubSensitivity[2]->trigger();  // chosen again: stays chosen
    EXPECT_TRUE(f.w.menuScrubSensitivity[2]->isChecked());
}

} // namespace
} // namespace vt::test
