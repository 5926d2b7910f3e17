/*
 * Builds MIDI Machine Control system-exclusive messages as byte strings: F0 7F, the device ID and
 * 06, then the command and its operands, then F7. BuildCommandSet fills the fixed transport and
 * jog messages for one device ID. TraceLine renders any message as the hex text of the trace.
 */
#include "mmc/MmcMessages.h"

namespace vt::mmc {
namespace {
// Each number becomes the one char with that code; no masking to 7 bits.
void put(Message& m, int v) { m.push_back(static_cast<char>(static_cast<unsigned char>(v))); }

// Header shared by every message built here: F0 7F <dev> 06
Message header(int16_t devId) {
    Message m;
    // The longest message here, a locate, is 13 bytes: 4 of header, the command, 06, 01, four time
    // bytes, 00 and F7.
    m.reserve(16);
    put(m, 0xF0);
    put(m, 0x7F);
    put(m, devId);
    put(m, 0x06);
    return m;
}
} // namespace

Message MMC_BuildCmd(int16_t devId, int16_t CmdVal) {
    Message m = header(devId);
    put(m, CmdVal);
    put(m, 0xF7);
    return m;
}

Message MMC_BuildLocate(int16_t devId, int16_t hr, int16_t mn, int16_t sc, int16_t fr) {
    Message m = header(devId);
    put(m, kLocate);
    // Count 06 covers the six bytes that follow: 01, hours, minutes, seconds, frames and a zero
    // subframe.
    put(m, 0x06);
    put(m, 0x01);
    put(m, hr);
    put(m, mn);
    put(m, sc);
    put(m, fr);
    put(m, 0x00);
    put(m, 0xF7);
    return m;
}

Message MMC_BuildStep(int16_t devId, int16_t stepByte) {
    Message m = header(devId);
    put(m, kStep);
    // Count 1: only the step byte follows.
    put(m, 0x01);
    put(m, stepByte);
    put(m, 0xF7);
    return m;
}

Message MMC_BuildMessage(int16_t devId, const std::vector<int>& body) {
    Message m = header(devId);
    for (int v : body) put(m, v);
    put(m, 0xF7);
    return m;
}

CommandSet BuildCommandSet(int16_t devId) {
    CommandSet s;
    s.MMC_Stop = MMC_BuildCmd(devId, kStop);
    s.MMC_Play = MMC_BuildCmd(devId, kDeferredPlay);
    s.MMC_FF = MMC_BuildCmd(devId, kFastForward);
    s.MMC_Rewind = MMC_BuildCmd(devId, kRewind);
    s.MMC_RecStrobe = MMC_BuildCmd(devId, kRecordStrobe);
    s.MMC_RecExit = MMC_BuildCmd(devId, kRecordExit);
    s.MMC_JogOn = MMC_BuildCmd(devId, kJogOn);
    s.MMC_JogOff = MMC_BuildCmd(devId, kJogOff);
    // Jog and shuttle both use STEP by two: 0x42 reverse, 0x02 forward.
    s.MMC_JogRev = MMC_BuildStep(devId, 0x42);
    s.MMC_JogFwd = MMC_BuildStep(devId, 0x02);
    s.MMC_ShuttleRev = MMC_BuildStep(devId, 0x42);
    s.MMC_ShuttleFwd = MMC_BuildStep(devId, 0x02);
    return s;
}

std::string TraceLine(const char* prefix, const Message& msg) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string line(prefix);
    line.reserve(line.size() + msg.size() * 3);
    for (unsigned char b : msg) {
        line.push_back(' ');
        // The leading zero is dropped, so 0x05 traces as " 5" and 0xF0 as " F0".
        if (b >= 16) line.push_back(kHex[b >> 4]);
        line.push_back(kHex[b & 15]);
    }
    return line;
}

} // namespace vt::mmc
