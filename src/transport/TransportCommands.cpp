#include "transport/TransportCommands.h"

namespace vt::transport {

Colour ClearRecordState(SharedState& st) {
    st.RecordActive = 0;
    st.TrackArmBlink = true;
    return Colour::ButtonFace;
}

CommandEffects Command(SharedState& st, int16_t Index) {
    CommandEffects fx;
    if (st.TransportLock) {
        fx.ignored = true;
        return fx;
    }

    // A transport button pressed in jog mode ends jog mode first; the label
    // shows the button's own command, not this one.
    if (Index >= 0 && Index <= 4 && st.JogActive) {
        fx.sends.push_back(Msg::JogOff);
        st.TransportState = 5;
        st.JogActive = false;
        st.JogLampBlink = false;
        fx.jogLampVisible = false;
    }

    std::optional<Msg> message;  // the command's own message, sent last
    switch (Index) {
    case 0:  // Play
        if (st.TransportState == 1) {
            // Play while playing ends recording on screen only: no RECORD EXIT.
            if (st.RecordActive == 1) fx.recButton = ClearRecordState(st);
        } else {
            st.MtcPiecesSeen = 0;
            st.AutoPunchState = st.AutoPunchInEnabled ? 1 : st.AutoPunchOutEnabled ? 2 : 0;
        }
        message = Msg::Play;
        fx.label = "MMC Play";
        st.TransportState = 1;
        break;
    case 1:  // Stop
        message = Msg::Stop;
        fx.label = "MMC Stop";
        fx.recButton = ClearRecordState(st);
        st.TransportState = 0;
        st.AutoPunchState = 0;
        // The loop sequence presses Stop itself at step 1 and goes on; any
        // other Stop cancels it, also one given by the user in the second
        // after the sequence's own Stop, while the step still reads 1.
        fx.cancelLoopSequence = !st.LoopSequenceStopping;
        break;
    case 2:  // FF
        message = Msg::FF;
        fx.label = "MMC FF";
        fx.recButton = ClearRecordState(st);
        st.TransportState = 3;
        st.AutoPunchState = 0;
        break;
    case 3:  // REW
        message = Msg::Rewind;
        fx.label = "MMC Rewind";
        fx.recButton = ClearRecordState(st);
        st.TransportState = 2;
        st.AutoPunchState = 0;
        break;
    case 4:  // REC: record, or punch out while recording
        if (st.RecordActive == 0) {
            message = Msg::RecStrobe;
            fx.label = "MMC Record";
            fx.recButton = Colour::Red;
            st.RecordActive = 1;
            st.TrackArmBlink = false;
            if (st.TransportState == 0) {
                st.MtcPiecesSeen = 0;
                if (st.OneTouchRecord) {
                    // RECORD STROBE, then DEFERRED PLAY: the machine starts
                    // rolling in record. The transport state stays "stopped".
                    fx.sends.push_back(Msg::RecStrobe);
                    message = Msg::Play;
                }
            }
            st.AutoPunchState = st.AutoPunchOutEnabled ? 2 : 0;
        } else {
            message = Msg::RecExit;
            fx.label = "MMC Punch Out";
            fx.recButton = ClearRecordState(st);
            st.AutoPunchState = 3;
        }
        break;
    case 5:  // jog mode on/off
        fx.recButton = ClearRecordState(st);
        st.AutoPunchState = 0;
        if (st.JogActive) {
            message = Msg::JogOff;
            fx.label = "MMC Jog Off";
            st.TransportState = 0;
            st.JogActive = false;
            st.JogLampBlink = false;
            fx.jogLampVisible = false;
        } else {
            message = Msg::JogOn;
            fx.label = "MMC Jog On";
            st.TransportState = 4;
            st.JogActive = true;
            fx.jogLampVisible = true;
            st.JogLampBlink = true;
        }
        break;
    case 6:
    case 7:
    case 8:
    case 9: {  // jog and shuttle steps, only in jog mode
        if (!st.JogActive) break;
        static constexpr struct {
            Msg msg;
            const char* label;
        } kSteps[] = {
            {Msg::JogRev, "MMC Jog REV"},
            {Msg::JogFwd, "MMC Jog FWD"},
            {Msg::ShuttleRev, "MMC Shuttle REV"},
            {Msg::ShuttleFwd, "MMC Shuttle FWD"},
        };
        message = kSteps[Index - 6].msg;
        fx.label = kSteps[Index - 6].label;
        fx.recButton = ClearRecordState(st);
        st.TransportState = Index;
        st.AutoPunchState = 0;
        break;
    }
    default:
        break;
    }
    if (message) fx.sends.push_back(*message);
    return fx;
}

LampTick Tick(SharedState& st) {
    LampTick t;
    st.BlinkPhase = !st.BlinkPhase;
    if (st.JogLampBlink) t.jogCaption = st.BlinkPhase ? "Jog" : "";

    bool anyArmed = false;
    for (std::size_t i = 0; i < st.TrackArmed.size(); ++i) {
        if (st.TrackArmed[i]) anyArmed = true;
        if (st.TrackArmBlink) {
            // Not recording: armed tracks blink; unarmed ones are left alone.
            if (st.TrackArmed[i]) t.tracks[i] = st.BlinkPhase ? Colour::Red : Colour::ButtonFace;
            else t.tracks[i] = Colour::Untouched;
        } else {
            // Recording: armed tracks are steady red.
            t.tracks[i] = st.TrackArmed[i] ? Colour::Red : Colour::ButtonFace;
        }
    }

    // Recording with nothing armed: the REC button warns by blinking.
    st.RecButtonBlink = st.RecordActive == 1 && !anyArmed;
    if (st.RecButtonBlink) t.recButton = st.BlinkPhase ? Colour::Red : Colour::ButtonFace;
    else t.recButton = st.RecordActive == 1 ? Colour::Red : Colour::ButtonFace;
    return t;
}

} // namespace vt::transport
