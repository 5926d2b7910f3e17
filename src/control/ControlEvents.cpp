#include "control/ControlEvents.h"

namespace vt::control {

namespace {

bool IsRealTime(uint8_t b) { return b >= 0xF8; }

// Data bytes that follow a channel status.
int DataBytes(uint8_t status) {
    const uint8_t type = status & 0xF0;
    return type == 0xC0 || type == 0xD0 ? 1 : 2;
}

} // namespace

void Decoder::reset() {
    runningStatus_ = 0;
    ccHigh_ = {};
}

void Decoder::decode(const uint8_t* data, std::size_t size, std::vector<Event>& out) {
    std::size_t i = 0;
    while (i < size) {
        const uint8_t b = data[i];
        if (IsRealTime(b)) {
            ++i;
            continue;
        }
        if (b == 0xF0) {
            // System Exclusive: up to F7; any other status byte ends it
            // unfinished, and so does the end of the message.
            runningStatus_ = 0;
            sysex_.clear();
            ++i;
            bool ended = false;
            while (i < size) {
                const uint8_t c = data[i];
                if (IsRealTime(c)) {
                    ++i;
                    continue;
                }
                if (c < 0x80) {
                    sysex_.push_back(c);
                    ++i;
                    continue;
                }
                if (c == 0xF7) {
                    ++i;
                    ended = true;
                }
                break;
            }
            if (ended) sysEx(sysex_, out);
            continue;
        }
        if (b >= 0xF1) {
            // System common (its data bytes fall through as strays below)
            // or a stray F7: either ends running status.
            runningStatus_ = 0;
            ++i;
            continue;
        }
        uint8_t status = runningStatus_;
        if (b >= 0x80) {
            status = runningStatus_ = b;
            ++i;
        } else if (status == 0) {
            ++i;  // a data byte with no status to belong to
            continue;
        }
        uint8_t d[2] = {0, 0};
        const int need = DataBytes(status);
        int have = 0;
        while (have < need && i < size) {
            const uint8_t c = data[i];
            if (IsRealTime(c)) {
                ++i;
                continue;
            }
            if (c >= 0x80) break;  // cut short: the new status is read next
            d[have++] = c;
            ++i;
        }
        if (have == need) channelMessage(status, d[0], d[1], out);
    }
}

void Decoder::channelMessage(uint8_t status, uint8_t d1, uint8_t d2, std::vector<Event>& out) {
    const auto channel = static_cast<uint8_t>((status & 0x0F) + 1);
    switch (status & 0xF0) {
    case 0x80:
        out.push_back({EventKind::Note, d1, channel, false});
        break;
    case 0x90:
        out.push_back({EventKind::Note, d1, channel, d2 > 0});
        break;
    case 0xB0: {
        bool& high = ccHigh_[channel - 1][d1];
        const bool now = d2 >= 64;
        if (now != high) {
            high = now;
            out.push_back({EventKind::CC, d1, channel, now});
        }
        break;
    }
    case 0xC0:
        out.push_back({EventKind::Program, d1, channel, true});
        break;
    default:
        break;
    }
}

// body: the bytes between F0 and F7, all below 80.
// MMC command: 7F <device> 06 <command> [<command>...]
void Decoder::sysEx(const std::vector<uint8_t>& body, std::vector<Event>& out) {
    if (body.size() < 4 || body[0] != 0x7F || body[2] != 0x06) return;
    std::size_t j = 3;
    while (j < body.size()) {
        const uint8_t cmd = body[j];
        if (cmd >= mmc::kStop && cmd <= mmc::kRecordExit) {
            out.push_back({EventKind::Mmc, cmd, 0, true});
            ++j;
        } else if (cmd >= 0x08 && cmd <= 0x3F) {
            ++j;  // another command without data
        } else if (cmd >= 0x40 && cmd <= 0x77) {
            // A command with data: its count, then that many bytes.
            if (j + 1 >= body.size()) return;
            const std::size_t count = body[j + 1];
            if (j + 2 + count > body.size()) return;
            if (cmd == mmc::kLocate) {
                // 44 06 01 hh mm ss ff sf (target) or 44 02 00 <register>.
                const uint8_t sub = count > 0 ? body[j + 2] : 0xFF;
                const bool target = count == 6 && sub == 0x01;
                const bool reg = count == 2 && sub == 0x00;
                if (!target && !reg) return;
                out.push_back({EventKind::Mmc, cmd, 0, true});
            }
            j += 2 + count;
        } else {
            return;  // 00 and the extension bytes 78..7F: not read further
        }
    }
}

} // namespace vt::control
