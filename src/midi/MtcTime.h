#pragma once
#include <cstdint>
#include <string>

namespace vt::midi {

// The time assembled from MTC quarter frames. The time value of each unit is
// the sum of its two fields; every field holds the piece's nibble already
// shifted into place:
//   piece 0 FrsLo  = d AND 15          piece 4 MinsLo = d AND 15
//   piece 1 FrsHi  = (d AND 1) * 16    piece 5 MinsHi = (d AND 3) * 16
//   piece 2 SecsLo = d AND 15          piece 6 HrsLo  = d AND 15
//   piece 3 SecsHi = (d AND 3) * 16    piece 7 HrsHi  = (d AND 1) * 16
// (d is the quarter frame's data byte 0nnn dddd: piece in nnn, nibble in dddd.)
struct MtcTime {
    int16_t FrsLo = 0;
    int16_t FrsHi = 0;
    int16_t SecsLo = 0;
    int16_t SecsHi = 0;
    int16_t MinsLo = 0;
    int16_t MinsHi = 0;
    int16_t HrsLo = 0;
    int16_t HrsHi = 0;
    std::string TimeText;     // text last shown in TimeDisplay; starts empty
    // Frames per second from the rate bits (bits 1 and 2) of the last piece 7:
    // 24, 25, 30 (drop-frame) or 30. Used only to carry the frames into the
    // seconds when the time is shown.
    int16_t FrameCount = 30;
    // The piece of the last quarter frame; -1 before the first.
    int16_t LastPiece = -1;
};

// What one quarter frame did.
struct QuarterFrameResult {
    int16_t piece;   // 0..7
    int16_t phase;   // piece mod 4, compared with AutoActionPhase
    bool refreshed;  // TimeText and TimeCodeValue were just written: show TimeText
};

// Applies one MTC quarter frame (status F1) with data byte d:
//  - a piece that neither repeats the last one nor follows it forward or
//    backward means pieces were lost on their way: the fields would join
//    nibbles of different frames (piece 0 lost at 00:00:02.16 reads
//    00:00:03.01), so MtcPiecesSeen := 0 first and the time is valid again
//    only after eight further pieces;
//  - stores its nibble per the table above and sets bit `piece` of
//    MtcPiecesSeen;
//  - piece 3: once SecsHi is stored, if the frames and seconds are all 0 the
//    minutes are counted up ahead of pieces 4 and 5 (MinsLo carries above 15
//    into MinsHi + 16, MinsHi above 48 into HrsLo + 1, HrsLo above 15 into
//    HrsHi + 16), so minute 59 reads 60 until pieces 4 and 5 replace it;
//  - piece 4: once MinsLo is stored, FrsLo + 1 (no carry), so the time shown
//    after piece 7 is one frame later than the one the pieces carried;
//  - refresh, when MtcPiecesSeen is 255 and the piece is 3 or 7: TimeText
//    becomes hh:mm:ss.ff and TimeCodeValue the number hhmmssff. Only these
//    two are normalised: frames at or beyond FrameCount carry into the
//    seconds, seconds at 60 into the minutes, minutes at 60 into the hours,
//    hours wrap at 24. The fields keep the values assembled.
// No text is built unless the time is refreshed. A field pushed beyond the
// 16-bit range raises error 6 "Overflow".
QuarterFrameResult MTC_ApplyQuarterFrame(MtcTime& mtc, int16_t& MtcPiecesSeen,
                                         int32_t& TimeCodeValue, int16_t d);

// The pieces (bit n for piece n) whose quarter frames neither refresh the
// time shown (pieces 3 and 7 do) nor, while the transport plays, test the
// automation (the two pieces of the action phase): handling them can wait
// for the next quarter frame that does. An action phase outside 0..3 lets
// none wait.
uint8_t QuietQuarterFramePieces(bool playing, int16_t actionPhase);

// Full frame: F0 7F <dev> 01 01 <hr> <mn> <sc> <fr> F7 (device not checked).
// For a message longer than 8 bytes whose byte 2 is 7F, byte 4 is 01 and
// byte 5 is 01, TimeText becomes Format(hr AND 1F) ":" mn ":" sc "." fr, with
// minutes, seconds and frames shown as received (127 shows "127"), and the
// result is true: the caller shows TimeText. Nothing else changes. Any other
// message changes nothing and gives false.
bool MTC_ApplyFullFrame(MtcTime& mtc, const std::string& msg);

} // namespace vt::midi
