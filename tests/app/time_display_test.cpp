// The time display paints digit by digit, yet looks exactly as a plain
// label showing the same text.
#include <QFontMetricsF>
#include <QLabel>
#include <QPaintEvent>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include "app/ui/Controls.h"
#include "support/WindowFixture.h"

namespace {

using vt::test::WindowFixture;

// What a plain label of the display's font, colours, size and alignment
// shows for `text`, painted at pixel ratio `ratio`.
QImage PlainLabel(const QLabel* display, const QString& text, qreal ratio) {
    QLabel plain;
    plain.setFont(display->font());
    plain.setPalette(display->palette());
    plain.setAutoFillBackground(true);
    plain.setAlignment(display->alignment());
    plain.resize(display->size());
    plain.setText(text);
    QImage image((QSizeF(display->size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    plain.render(&image);
    return image;
}

QImage Rendered(QWidget* display, qreal ratio) {
    QImage image((QSizeF(display->size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    display->render(&image);
    return image;
}

// Every paint event's region, per widget.
class Paints : public QObject {
public:
    std::vector<std::pair<QObject*, QRegion>> seen;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint) seen.emplace_back(o, static_cast<QPaintEvent*>(e)->region());
        return false;
    }
};

// Rolling times: one digit changes, several do, every place wraps, the
// width of the digits differs ("1" beside "0"), and a text that is no time.
const char* const kTimes[] = {"00:00:00.03", "00:00:00.02", "00:00:00.29", "00:00:01.00", "00:00:59.29",
                              "00:01:00.00", "01:11:11.11", "19:59:59.29", "23:59:59.29", "00:00:00.00",
                              "12:34:56.07", "08:47:36.25"};

class TimeDisplayTest : public WindowFixture {};

TEST_F(TimeDisplayTest, ShowsEachTimeAsAPlainLabelDrawsItAtPixelRatiosOneAndTwo) {
    auto& f = loadWindow();
    vt::ui::ChangeLabel* display = f.w.TimeDisplay;
    for (qreal ratio : {1.0, 2.0}) {
        for (const char* time : kTimes) {
            display->setCaption(time);
            EXPECT_EQ(display->text(), time);
            const QImage shown = Rendered(display, ratio);
            EXPECT_TRUE(shown == PlainLabel(display, time, ratio)) << time << " at pixel ratio " << ratio;
            // Drawn at the ratio, not at 1 in a corner of the picture.
            const QRgb background = shown.pixel(shown.width() - 1, shown.height() - 1);
            bool inkedRightHalf = false;
            for (int y = 0; y < shown.height() && !inkedRightHalf; ++y)
                for (int x = shown.width() * 3 / 4; x < shown.width(); ++x)
                    inkedRightHalf = inkedRightHalf || shown.pixel(x, y) != background;
            EXPECT_TRUE(inkedRightHalf) << time << " at pixel ratio " << ratio;
        }
    }
    // Texts that are no time are a plain label's too.
    for (const char* text : {"12:34", "ab:cd:ef.gh", "00:00:00.00"}) {
        display->setCaption(text);
        EXPECT_TRUE(Rendered(display, 2.0) == PlainLabel(display, text, 2.0)) << text;
    }
}

TEST_F(TimeDisplayTest, AChangeRepaintsOnlyTheDigitsThatChangedAndTheScreenShowsThePlainLabel) {
    auto& f = loadWindow();
    vt::ui::ChangeLabel* display = f.w.TimeDisplay;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    display->setCaption("00:00:00.01");  // starts rolling: the whole display once
    QTest::qWait(50);
    Paints paints;
    qApp->installEventFilter(&paints);
    QScreen* screen = f.screen();
    const QRect onScreen(display->mapTo(&f, QPoint(0, 0)), display->size());
    for (const char* time : kTimes) {
        paints.seen.clear();
        const QString before = display->text();
        display->setCaption(time);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !paints.seen.empty(); }, 1000)) << time;
        QTest::qWait(20);
        int changedDigits = 0;
        for (int i = 0; i < 11; ++i) changedDigits += before[i] != QChar(time[i]) ? 1 : 0;
        // Kerning ("11") moves every glyph when the text's width changes.
        const QFontMetricsF fm(display->font());
        const bool samePlaces = fm.horizontalAdvance(before) == fm.horizontalAdvance(time);
        for (auto& [widget, region] : paints.seen) {
            EXPECT_EQ(widget, display) << time << ": " << widget->objectName().toStdString() << " repainted";
            // A digit and its margins are at most a ninth of the display.
            int width = 0;
            for (const QRect& r : region) width += r.width() * r.height() / display->height();
            if (widget == display && samePlaces) EXPECT_LE(width, changedDigits * (display->width() / 9 + 1)) << time;
        }
        // What the window shows now, after the partial repaints.
        const QImage shown = screen->grabWindow(f.winId()).toImage().copy(onScreen).convertToFormat(
            QImage::Format_ARGB32_Premultiplied);
        QImage plain = PlainLabel(display, time, 1.0);
        plain.setDevicePixelRatio(1.0);
        EXPECT_TRUE(shown == plain) << time << " on the screen";
    }
    qApp->removeEventFilter(&paints);
}

} // namespace
