#include "midi/MtcTime.h"

#include <cstddef>
#include <limits>

#include "app/RunTimeError.h"
#include "midi/MidiBytes.h"

namespace vt::midi {
namespace {

// Adds to a 16-bit field as a 16-bit integer does: out of range is an error.
void add16(int16_t& field, int v) {
    const int sum = field + v;
    if (sum > std::numeric_limits<int16_t>::max()) throw RunTimeError::overflow();
    field = static_cast<int16_t>(sum);
}

// Writes v (>= 0) in decimal with at least two digits; returns the new end.
char* put00(char* p, int v) {
    if (v < 10) {
        *p++ = '0';
        *p++ = static_cast<char>('0' + v);
        return p;
    }
    char digits[12];
    int n = 0;
    while (v > 0) {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
    while (n > 0) *p++ = digits[--n];
    return p;
}

// hh:mm:ss.ff from four non-negative values, each with at least two digits.
void setTimeText(std::string& text, int h, int m, int s, int f) {
    char buf[48];
    char* p = put00(buf, h);
    *p++ = ':';
    p = put00(p, m);
    *p++ = ':';
    p = put00(p, s);
    *p++ = '.';
    p = put00(p, f);
    text.assign(buf, static_cast<std::size_t>(p - buf));
}

// Shows the assembled time in real units: the fields are left as they are.
void refresh(MtcTime& mtc, int32_t& TimeCodeValue) {
    int hours = mtc.HrsLo + mtc.HrsHi;
    int minutes = mtc.MinsLo + mtc.MinsHi;
    int seconds = mtc.SecsLo + mtc.SecsHi;
    int frames = mtc.FrsLo + mtc.FrsHi;
    const int frameCount = mtc.FrameCount > 0 ? mtc.FrameCount : 30;
    seconds += frames / frameCount;
    frames %= frameCount;
    minutes += seconds / 60;
    seconds %= 60;
    hours += minutes / 60;
    minutes %= 60;
    hours %= 24;
    setTimeText(mtc.TimeText, hours, minutes, seconds, frames);
    TimeCodeValue = ((hours * 100 + minutes) * 100 + seconds) * 100 + frames;
}

// Rate bits 1 and 2 of piece 7: 24, 25, 30 drop-frame, 30.
constexpr int16_t kFrameCounts[4] = {24, 25, 30, 30};

} // namespace

QuarterFrameResult MTC_ApplyQuarterFrame(MtcTime& mtc, int16_t& MtcPiecesSeen,
                                         int32_t& TimeCodeValue, int16_t d) {
    const int16_t piece = static_cast<int16_t>((d / 16) & 7);
    const int16_t phase = static_cast<int16_t>(piece % 4);
    const int16_t last = mtc.LastPiece;
    if (last >= 0 && piece != last && piece != (last + 1) % 8 && piece != (last + 7) % 8) MtcPiecesSeen = 0;
    mtc.LastPiece = piece;
    switch (piece) {
    case 0:
        mtc.FrsLo = static_cast<int16_t>(d & 15);
        break;
    case 1:
        mtc.FrsHi = static_cast<int16_t>((d & 1) * 16);
        break;
    case 2:
        mtc.SecsLo = static_cast<int16_t>(d & 15);
        break;
    case 3:
        mtc.SecsHi = static_cast<int16_t>((d & 3) * 16);
        // A new minute begins: count the minutes up now, since pieces 4 and 5
        // bring them only later. The minute value carries at 64, not 60.
        if (mtc.FrsLo == 0 && mtc.FrsHi == 0 && mtc.SecsLo == 0 && mtc.SecsHi == 0) {
            add16(mtc.MinsLo, 1);
            if (mtc.MinsLo > 15) {
                mtc.MinsLo = 0;
                add16(mtc.MinsHi, 16);
                if (mtc.MinsHi > 48) {
                    mtc.MinsHi = 0;
                    add16(mtc.HrsLo, 1);
                    if (mtc.HrsLo > 15) {
                        mtc.HrsLo = 0;
                        add16(mtc.HrsHi, 16);
                    }
                }
            }
        }
        break;
    case 4:
        mtc.MinsLo = static_cast<int16_t>(d & 15);
        // The eight pieces take two frames to send: step one frame ahead.
        add16(mtc.FrsLo, 1);
        break;
    case 5:
        mtc.MinsHi = static_cast<int16_t>((d & 3) * 16);
        break;
    case 6:
        mtc.HrsLo = static_cast<int16_t>(d & 15);
        break;
    default:
        mtc.HrsHi = static_cast<int16_t>((d & 1) * 16);
        mtc.FrameCount = kFrameCounts[(d >> 1) & 3];
        break;
    }
    MtcPiecesSeen = static_cast<int16_t>(MtcPiecesSeen | (1 << piece));

    const bool refreshed = MtcPiecesSeen == 255 && (piece == 3 || piece == 7);
    if (refreshed) refresh(mtc, TimeCodeValue);
    return {piece, phase, refreshed};
}

uint8_t QuietQuarterFramePieces(bool playing, int16_t actionPhase) {
    if (actionPhase < 0 || actionPhase > 3) return 0;
    uint8_t loud = 0x88;  // pieces 3 and 7
    if (playing) loud |= static_cast<uint8_t>(0x11u << actionPhase);
    return static_cast<uint8_t>(~loud);
}

bool MTC_ApplyFullFrame(MtcTime& mtc, const std::string& msg) {
    if (msg.size() <= 8) return false;
    if (ByteAt(msg, 2) != 0x7F || ByteAt(msg, 4) != 0x01 || ByteAt(msg, 5) != 0x01) return false;
    setTimeText(mtc.TimeText, ByteAt(msg, 6) & 0x1F, ByteAt(msg, 7), ByteAt(msg, 8), ByteAt(msg, 9));
    return true;
}

} // namespace vt::midi
