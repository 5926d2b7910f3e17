/*
 * Drains the input port's queue, sorting each message by its status. System-exclusive messages
 * over 8 bytes may set the shown time from a full frame or a track's armed state. Quarter frames
 * are assembled into `mtc` and, while playing, run the automation check on the action phase and
 * otherQuarterFrame on the other phases. The display's change event clicks Stop on a rewind that
 * reaches zero.
 */
#include "midi/ui/InputHandler.h"

#include <QPushButton>

#include "app/ui/Controls.h"
#include "app/ui/MainFrm.h"
#include "mmc/MmcMessages.h"
#include "tracks/TrackStatus.h"

namespace vt::ui {

namespace {
// Status of a time code quarter frame; every other status takes the system-exclusive path.
constexpr int16_t kQuarterFrame = 0xF1;
constexpr int kInputOption = 0;
constexpr int kMtcOption = 3;
constexpr int16_t kPlaying = 1;
constexpr int16_t kRewinding = 2;
constexpr int16_t kStopButton = 1;
} // namespace

void InputHandler::showTime() {
    f_.w.TimeDisplay->setCaption(
        QString::fromLatin1(mtc.TimeText.data(), static_cast<qsizetype>(mtc.TimeText.size())));
}

void InputHandler::MIDIInput1_Message() {
    auto& in = *f_.MIDIInput1;
    auto& st = f_.st;
    try {
        // Each pass handles the current message and ends with NextMessage, so the queue shrinks by
        // one per pass.
        while (in.QueuedMessageCount() > 0) {
            const int16_t status = in.MessageStatus();
            const int16_t data1 = in.MessageData1();
            const std::string text = in.MessageText();
            if (status != kQuarterFrame) {
                if (f_.trace.option(kInputOption) && f_.trace.debugMode())
                    f_.trace.DebugTrace(mmc::TraceLine("R>", text));
                // System Exclusive of 8 bytes or fewer is only traced.
                if (text.size() > 8) {
                    if (midi::MTC_ApplyFullFrame(mtc, text)) showTime();
                    if (auto report = tracks::DecodeTrackStatus(text)) {
                        st.TrackArmed[report->index] = report->armed;
                        SetBackColour(f_.w.Track[report->index], report->armed ? RedColour() : ButtonFace());
                    }
                }
            } else {
                // A quarter frame cut short has no data byte to read.
                if (text.size() < 2) throw RunTimeError::subscript();
                const bool playing = st.TransportState == kPlaying;
                // The piece is bits 4 to 6 of the data byte: 0x35 / 16 = 3, and 3 & 7 = 3. It is
                // passed before `mtc` changes.
                if (playing && beforeQuarterFrame) beforeQuarterFrame(static_cast<int16_t>((data1 / 16) & 7));
                const midi::QuarterFrameResult qf =
                    midi::MTC_ApplyQuarterFrame(mtc, st.MtcPiecesSeen, st.TimeCodeValue, data1);
                if (qf.refreshed) {
                    showTime();
                    if (f_.trace.option(kMtcOption)) f_.trace.DebugTrace(mtc.TimeText + " mtc");
                }
                if (st.TransportState == kPlaying) {
                    // Phase is the piece mod 4, so pieces 1 and 5 both match an AutoActionPhase of
                    // 1.
                    if (qf.phase == st.AutoActionPhase) {
                        if (automationCheck) {
                            // What the check sends leaves a fixed latency
                            // after this quarter frame arrived.
                            struct Timed {
                                // Its destructor sets the frame back to -1 on every exit, a throw
                                // from the check included, so only sends made inside the check see
                                // this arrival frame.
                                int64_t& frame;
                                ~Timed() { frame = -1; }
                            } timed{st.TimedTriggerFrame};
                            st.TimedTriggerFrame = in.MessageFrameTime();
                            automationCheck(qf.piece);
                        }
                        if (f_.trace.debugMode()) traceLateCommands();
                    } else if (otherQuarterFrame) {
                        otherQuarterFrame(qf.piece);
                    }
                }
            }
            in.PortCommand(midi::NextMessage);
        }
    } catch (const RunTimeError& e) {
        f_.ReportError("MIDI Input Error: ", e);
        // The failing message is skipped so the next event does not start on it again.
        if (in.QueuedMessageCount() > 0) in.PortCommand(midi::NextMessage);
    } catch (const std::exception& e) {
        // Other exceptions are reported with code 1 and their own text.
        f_.ReportError("MIDI Input Error: ", RunTimeError(1, e.what()));
        if (in.QueuedMessageCount() > 0) in.PortCommand(midi::NextMessage);
    }
}

void InputHandler::traceLateCommands() {
    midi::CycleCounts cycles;
    // A line appears only when the count has passed the last one traced: counts of 1 and then 3
    // trace "(3 in all)" once.
    if (!f_.backend || !f_.backend->cycleCounts(cycles) || cycles.timedLate <= lateTraced_) return;
    lateTraced_ = cycles.timedLate;
    f_.trace.DebugTrace("Timed command left late (" + std::to_string(lateTraced_) + " in all)");
}

void InputHandler::MIDIInput1_Overrun(int code, const std::string& text) {
    if (f_.trace.debugMode()) f_.trace.DebugTrace(FormatErrorLine("MIDI Input Error: ", RunTimeError(code, text)));
}

void InputHandler::TimeDisplay_Change() {
    // Rewinding onto zero: press Stop, as a click on it would.
    if (f_.st.TransportState == kRewinding && f_.w.TimeDisplay->text() == QLatin1String("00:00:00.00")) {
        f_.w.Command1[kStopButton]->setFocus();
        f_.transport.Command1_Click(kStopButton);
    }
}

} // namespace vt::ui
