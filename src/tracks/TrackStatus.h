#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace vt::tracks {

// One track's record-ready state as a recorder reports it.
struct TrackStatusReport {
    int16_t index;   // track index 0..23 (track index + 1 is the button caption)
    bool armed;      // data byte not 0
};

// Track-status report, an MMC MASKED WRITE of TRACK RECORD READY:
//   F0 7F <dev> 06 41 04 4F <n> <mask> <data> F7
// True for a message of at least 9 bytes with byte 2 = 7F, byte 4 = 06,
// byte 5 = 41, byte 6 = 04 and byte 7 = 4F (positions from 1). The device
// byte and anything after byte 10 are not examined.
bool IsTrackStatusReport(const std::string& msg);

// Decodes a track-status report; any other message gives nothing. The report
// names one bit of the track bitmap (byte n, single-bit mask 2^bit, k = bit + 1;
// any other mask gives k = 0), read back as index 7 * (n - 1) + 1 + k, limited
// to 0..23. The device is not compared with MidiDevID and the track mode plays
// no part, so every report is read as from one 24-track machine.
// A report of exactly 9 bytes has no data byte: reading it raises error 9
// "Subscript out of range", before anything is decoded.
std::optional<TrackStatusReport> DecodeTrackStatus(const std::string& msg);

} // namespace vt::tracks
