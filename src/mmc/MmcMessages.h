#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vt::mmc {

// A MIDI message as a byte string: one char per byte, 0..255.
using Message = std::string;

// MMC command bytes used by the transport.
enum : int16_t {
    kStop = 0x01, kDeferredPlay = 0x03, kFastForward = 0x04, kRewind = 0x05,
    kRecordStrobe = 0x06, kRecordExit = 0x07, kJogOn = 0x20, kJogOff = 0x21,
    kStep = 0x48, kLocate = 0x44,
};

// One-byte command: F0 7F <dev> 06 <cmd> F7
Message MMC_BuildCmd(int16_t devId, int16_t CmdVal);

// Locate: F0 7F <dev> 06 44 06 01 <hr> <mn> <sc> <fr> 00 F7
// (06 counts the bytes up to F7; 01 = TARGET; no rate bits in the hour;
// sub-frames always 0). Values are not checked.
Message MMC_BuildLocate(int16_t devId, int16_t hr, int16_t mn, int16_t sc, int16_t fr);

// Step: F0 7F <dev> 06 48 01 <step> F7 (bit 6 of the step byte = reverse).
Message MMC_BuildStep(int16_t devId, int16_t stepByte);

// Any MMC command: F0 7F <dev> 06 <body...> F7 (each value one byte, as it is).
Message MMC_BuildMessage(int16_t devId, const std::vector<int>& body);

// The twelve prebuilt transport messages. They carry the device byte that
// MidiDevID(0) had when MMC_CmndInit last ran; empty before that.
struct CommandSet {
    Message MMC_Stop, MMC_Play, MMC_FF, MMC_Rewind, MMC_RecStrobe, MMC_RecExit,
            MMC_JogOn, MMC_JogOff, MMC_JogRev, MMC_JogFwd, MMC_ShuttleRev, MMC_ShuttleFwd;
};

// Builds the set for one device byte, in the order of the struct.
CommandSet BuildCommandSet(int16_t devId);

// Trace line of a message: the prefix, then for each byte a blank and the
// byte in upper-case hex without leading zeros ("T> F0 7F 0 6 3 F7").
std::string TraceLine(const char* prefix, const Message& msg);

} // namespace vt::mmc
