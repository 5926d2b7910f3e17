#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "app/SharedState.h"
#include "mmc/MmcMessages.h"

namespace vt::tracks {

// The recorder that a track button drives. In 8-track mode (MDM_TrkMode 1)
// buttons 1-8, 9-16 and 17-24 drive machines 1, 2 and 3; in 24-track mode
// (3) all 24 drive machine 1.
struct Machine {
    int number;  // 0..2: its device number is MidiDevID[number]
    int first;   // index of its first track
    int tracks;  // 8 or 24
};

// Nothing for an index outside 0..23 or a mode other than 1 and 3.
std::optional<Machine> MachineOf(int16_t MDM_TrkMode, int16_t trkNdx);

// A track can be armed from the panel only when its machine has a device
// number of its own: in 8-track mode machine 2 needs a number other than
// machine 1's, and machine 3 one other than both while those two differ.
// Every track of the 24-track machine is ready; no track is ready in any
// other mode.
bool TrackReady(int16_t MDM_TrkMode, const std::array<int16_t, 3>& MidiDevID, int16_t Index);

// The message for one click on track trkNdx, from the flags as they stand
// (the caller toggles the clicked track's flag first). Sends nothing.
//   TrkRdyCmdMode 0, WRITE of the machine's whole bitmap:
//     8 tracks:  F0 7F <dev> 06 40 04 4F 02 <b0> <b1> F7
//     24 tracks: F0 7F <dev> 06 40 07 4F 05 <b0> <b1> <b2> <b3> <b4> F7
//     (the count after 40 covers 4F, the length and the bitmap; a machine
//     with no armed track gets all zeros)
//   TrkRdyCmdMode 1, MASKED WRITE of the clicked track's bit:
//     F0 7F <dev> 06 41 04 4F <byte> <mask> <mask if armed, else 00> F7
// <dev> is the device number of the track's machine; bytes and masks are
// counted on that machine. Empty for a track index outside 0..23, a track
// mode other than 1 and 3, or a command mode other than 0 and 1.
mmc::Message MMC_BuildTrkArm(const SharedState& st, int16_t trkNdx, int16_t TrkRdyCmdMode);

// What a click on a track button does besides toggling its flag.
struct TrackClickEffects {
    bool ready;            // false: nothing changed, nothing to send
    mmc::Message message;  // empty when nothing goes out
    std::string label;     // the "Midi Message Transmitted" caption
};

// A click on track Index (0..23): not ready gives "Trk n not ready" and
// changes nothing; otherwise the flag is toggled and the message built in
// the form of the device type (Type 1 WRITE, Type 2 MASKED WRITE, any other
// type nothing), with the caption "MMC Track n On" or "Off".
TrackClickEffects TrackClick(SharedState& st, int16_t Index);

} // namespace vt::tracks
