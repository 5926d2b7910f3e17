// The input handler of the real window under load: bursts of thousands of
// messages queued before the window gets to run, as a recorder's time code
// piles up while the window is busy.
#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>

#include "app/ui/Controls.h"
#include "support/TestText.h"
#include "support/WindowFixture.h"

namespace vt::test {
namespace {

// Full frame number i: a time of its own in hour 1 (the display starts at
// 00:00:00.00), F0 7F 7F 01 01 hh mm ss ff F7.
std::string NumberedFullFrame(int i) {
    return Bytes({0xF0, 0x7F, 0x7F, 0x01, 0x01, 1, i / 1800, i / 30 % 60, i % 30, 0xF7});
}

QString NumberedTime(int i) {
    return QString::asprintf("01:%02d:%02d.%02d", i / 1800, i / 30 % 60, i % 30);
}

// A short System Exclusive message carrying i; only traced.
std::string NumberedSysEx(int i) { return Bytes({0xF0, 0x7D, (i >> 7) & 0x7F, i & 0x7F, 0xF7}); }

class InputLoadTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        loadWindow();
        frm->w.Timer1->stop();
        auto toWindow = frm->MIDIInput1->Message;
        frm->MIDIInput1->Message = [this, toWindow] {
            ++events;
            toWindow();
        };
        QObject::connect(frm->w.TimeDisplay, &ui::ChangeLabel::Change, frm.get(),
                         [this] { captions << frm->w.TimeDisplay->text(); });
    }
    void inject(const std::string& m) { backend->inject("In A", m); }
    int16_t queued() const { return frm->MIDIInput1->QueuedMessageCount(); }

    int events = 0;
    QStringList captions;
};

TEST_F(InputLoadTest, TenThousandQueuedMessagesAreHandledInOrderByOneEventAndAClickIsAnsweredAtOnce) {
    constexpr int kBurst = 10000;
    for (int i = 0; i < kBurst; ++i) inject(NumberedFullFrame(i));
    ASSERT_EQ(queued(), kBurst);
    EXPECT_EQ(events, 0);

    pump();
    EXPECT_EQ(events, 1);
    EXPECT_EQ(queued(), 0);
    ASSERT_EQ(captions.size(), kBurst);
    int outOfOrder = 0;
    for (int i = 0; i < kBurst; ++i)
        if (captions[i] != NumberedTime(i) && outOfOrder++ < 5)
            ADD_FAILURE() << "caption " << i << " is " << captions[i].toStdString();
    EXPECT_EQ(outOfOrder, 0);

    // Nothing of the burst is left over: the click runs at once, not after it.
    backend->clearSent();
    QTest::mouseClick(frm->w.Command1[0], Qt::LeftButton);
    EXPECT_FALSE(frm->handlerRunning());
    EXPECT_EQ(backend->allSent(), std::vector<std::string>{frm->mmc.cmds.MMC_Play});
    EXPECT_EQ(frm->st.TransportState, 1);
    pump();
    EXPECT_EQ(events, 1);
}

TEST_F(InputLoadTest, TheTraceStopsAtTenThousandLinesUnderABurstAndTheRestIsStillHandled) {
    frm->display.SetProgDisplayMode(3);
    frm->w.TraceOptions[0]->setChecked(true);  // "Input"
    constexpr int kBurst = 12000;
    for (int i = 0; i < kBurst; ++i) inject(i % 2 ? NumberedSysEx(i) : NumberedFullFrame(i));
    pump();
    EXPECT_EQ(events, 1);
    EXPECT_EQ(queued(), 0);
    ASSERT_EQ(frm->w.TraceBuffer->count(), 10000);
    for (int i : {0, 1, 9998, 9999}) {
        const std::string m = i % 2 ? NumberedSysEx(i) : NumberedFullFrame(i);
        EXPECT_EQ(frm->w.TraceBuffer->item(i)->text().toStdString(), "R>" + Hex(m)) << "line " << i;
    }
    // Past the limit the trace takes nothing, but every message still counts.
    EXPECT_EQ(frm->w.TimeDisplay->text(), NumberedTime(kBurst - 2));
}

TEST_F(InputLoadTest, AFullQueueKeepsTheOldestMessagesCountsTheLostOnesAndTakesMoreOnceDrained) {
    constexpr int kLimit = static_cast<int>(midi::MidiInput::kQueueLimit);
    constexpr int kLost = 100;
    for (int i = 0; i < kLimit + kLost; ++i) inject(NumberedFullFrame(i));
    EXPECT_EQ(queued(), kLimit);
    EXPECT_EQ(frm->MIDIInput1->droppedCount(), static_cast<uint64_t>(kLost));

    pump();
    EXPECT_EQ(events, 1);
    EXPECT_EQ(queued(), 0);
    ASSERT_EQ(captions.size(), kLimit);
    EXPECT_EQ(captions.front(), NumberedTime(0));
    EXPECT_EQ(captions.back(), NumberedTime(kLimit - 1));  // the newest were the ones lost

    // Drained, the queue takes messages again and the count stays.
    inject(NumberedFullFrame(0));
    pump();
    EXPECT_EQ(events, 2);
    EXPECT_EQ(frm->w.TimeDisplay->text(), NumberedTime(0));
    EXPECT_EQ(frm->MIDIInput1->droppedCount(), static_cast<uint64_t>(kLost));
}

} // namespace
} // namespace vt::test
