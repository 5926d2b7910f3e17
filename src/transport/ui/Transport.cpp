/*
 * Carries out the results of the pure transport command and lamp tick on the window. The results
 * paint the REC and track buttons, show or hide the Jog lamp and stop the loop timer. Their
 * messages go out as the command set's prebuilt messages, in the order listed, and the label is
 * set last. The record-lock menu writes the lock flag that makes Command ignore everything.
 */
#include "transport/ui/Transport.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "app/ui/Controls.h"
#include "app/Spoken.h"
#include "app/ui/MainFrm.h"
#include "transport/TransportCommands.h"

namespace vt::ui {

namespace {
using transport::Colour;
using transport::Msg;

// The switch has a case for every Msg value, so the final return only ends the function.
const mmc::Message& Prebuilt(const mmc::CommandSet& c, Msg m) {
    switch (m) {
    case Msg::Play: return c.MMC_Play;
    case Msg::Stop: return c.MMC_Stop;
    case Msg::FF: return c.MMC_FF;
    case Msg::Rewind: return c.MMC_Rewind;
    case Msg::RecStrobe: return c.MMC_RecStrobe;
    case Msg::RecExit: return c.MMC_RecExit;
    case Msg::JogOn: return c.MMC_JogOn;
    case Msg::JogOff: return c.MMC_JogOff;
    case Msg::JogRev: return c.MMC_JogRev;
    case Msg::JogFwd: return c.MMC_JogFwd;
    case Msg::ShuttleRev: return c.MMC_ShuttleRev;
    case Msg::ShuttleFwd: return c.MMC_ShuttleFwd;
    }
    return c.MMC_Stop;  // not reached
}

// Untouched paints nothing and keeps the current colour, which is how a tick leaves unarmed track
// buttons alone.
void Paint(QPushButton* button, Colour colour) {
    if (colour == Colour::Red) SetBackColour(button, RedColour());
    else if (colour == Colour::ButtonFace) SetBackColour(button, ButtonFace());
}
} // namespace

void Transport::Command1_Click(int16_t Index) {
    // The explanation is asked for before Command runs, so it sees the state the command is judged
    // against, not the state it leaves.
    f_.access.Explain(spoken::WhyCommandIgnored(f_.st, Index));
    const transport::CommandEffects fx = transport::Command(f_.st, Index);
    if (fx.ignored) return;  // transport lock: not even the label changes

    auto& w = f_.w;
    Paint(w.Command1[4], fx.recButton);
    if (fx.jogLampVisible) w.JogLamp->setVisible(*fx.jogLampVisible);
    if (fx.cancelLoopSequence) w.AutoLoopDelayTimer->stop();
    // A failing send is reported by MMC_Out; state and label stay as if it
    // had gone out.
    for (Msg m : fx.sends) f_.mmc.MMC_Out(Prebuilt(f_.mmc.cmds, m));
    w.MessageDisplay->setText(QString::fromStdString(fx.label));
}

// The items act as a radio group: all are unchecked, then Index's item is checked. The lock is on
// only when item 0 ends up checked, so any other Index unlocks.
void Transport::menuRecordLock_Click(int16_t Index) {
    auto& items = f_.w.menuRecordLock;
    for (QAction* a : items) a->setChecked(false);
    items[Index]->setChecked(true);
    f_.st.TransportLock = items[0]->isChecked();
}

void Transport::Timer1_Timer() {
    const transport::LampTick t = transport::Tick(f_.st);
    auto& w = f_.w;
    if (t.jogCaption) w.JogLamp->setText(QString::fromStdString(*t.jogCaption));
    for (std::size_t i = 0; i < t.tracks.size(); ++i) Paint(w.Track[i], t.tracks[i]);
    Paint(w.Command1[4], t.recButton);
}

void Transport::ClearRecordState() { Paint(f_.w.Command1[4], transport::ClearRecordState(f_.st)); }

} // namespace vt::ui
