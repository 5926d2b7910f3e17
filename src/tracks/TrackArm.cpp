/*
 * Maps a track button to the machine and device number it drives, decides whether it may be armed,
 * and builds the MMC message that arms or disarms it. TrackClick checks readiness, toggles the
 * flag in SharedState, then asks MMC_BuildTrkArm for a WRITE or MASKED WRITE according to
 * MDM_DevType; MachineOf underlies each step.
 */
#include "tracks/TrackArm.h"

#include <vector>

#include "app/RunTimeError.h"
#include "tracks/TrackBitmap.h"

namespace vt::tracks {

namespace {
constexpr int kWrite = 0x40;
constexpr int kMaskedWrite = 0x41;
constexpr int kTrackRecordReady = 0x4F;
} // namespace

std::optional<Machine> MachineOf(int16_t MDM_TrkMode, int16_t trkNdx) {
    if (trkNdx < 0 || trkNdx > 23) return std::nullopt;
    if (MDM_TrkMode == 3) return Machine{0, 0, 24};
    // Index 13 gives machine 1, first track 8, 8 tracks.
    if (MDM_TrkMode == 1) return Machine{trkNdx / 8, trkNdx / 8 * 8, 8};
    return std::nullopt;
}

bool TrackReady(int16_t MDM_TrkMode, const std::array<int16_t, 3>& MidiDevID, int16_t Index) {
    const std::optional<Machine> m = MachineOf(MDM_TrkMode, Index);
    if (!m) return false;
    switch (m->number) {
    case 0: return true;
    case 1: return MidiDevID[1] != MidiDevID[0];
    // Machine 2 is ready only when all three device numbers differ.
    default: return MidiDevID[2] != MidiDevID[0] && MidiDevID[2] != MidiDevID[1] && MidiDevID[1] != MidiDevID[0];
    }
}

mmc::Message MMC_BuildTrkArm(const SharedState& st, int16_t trkNdx, int16_t TrkRdyCmdMode) {
    const std::optional<Machine> m = MachineOf(st.MDM_TrkMode, trkNdx);
    if (!m) return {};
    const int16_t dev = st.MidiDevID[static_cast<std::size_t>(m->number)];

    if (TrkRdyCmdMode == 1) {
        // Positions count from the machine's first track: index 13 is position 5, bit 10 overall,
        // so byte 1, bit 3, mask 8.
        const TrackBit t = TrackBitOf(trkNdx - m->first);
        const int data = st.TrackArmed[static_cast<std::size_t>(trkNdx)] ? t.mask : 0;
        return mmc::MMC_BuildMessage(dev, {kMaskedWrite, 0x04, kTrackRecordReady, t.byte, t.mask, data});
    }
    if (TrkRdyCmdMode == 0) {
        const int length = BitmapLength(m->tracks);
        // The count after 40 is 2 + length: 4 for eight tracks (length 2), 7 for twenty-four
        // (length 5).
        std::vector<int> body{kWrite, 2 + length, kTrackRecordReady, length};
        body.resize(body.size() + static_cast<std::size_t>(length), 0);
        int* bitmap = body.data() + 4;
        for (int p = 0; p < m->tracks; ++p) {
            if (!st.TrackArmed[static_cast<std::size_t>(m->first + p)]) continue;
            const TrackBit t = TrackBitOf(p);
            // Adding works as OR because each position owns a distinct bit of its byte.
            bitmap[t.byte] += t.mask;
        }
        return mmc::MMC_BuildMessage(dev, body);
    }
    return {};
}

TrackClickEffects TrackClick(SharedState& st, int16_t Index) {
    if (Index < 0 || Index > 23) throw RunTimeError::subscript();
    const std::string number = std::to_string(Index + 1);
    // Returning before the toggle leaves the flag and the panel unchanged.
    if (!TrackReady(st.MDM_TrkMode, st.MidiDevID, Index)) return {false, {}, "Trk " + number + " not ready"};

    bool& armed = st.TrackArmed[static_cast<std::size_t>(Index)];
    armed = !armed;
    mmc::Message message;
    // Device types 0 and 1 double as command modes 0 and 1; any other type leaves the message
    // empty.
    if (st.MDM_DevType == 0 || st.MDM_DevType == 1) message = MMC_BuildTrkArm(st, Index, st.MDM_DevType);
    return {true, message, "MMC Track " + number + (armed ? " On" : " Off")};
}

} // namespace vt::tracks
