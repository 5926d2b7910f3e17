// vt_jack_mmc_probe RECORDER: Velotrak's JACK client (the program's
// JackBackend: one client "Velotrak" with "MIDI in", "MIDI out" and
// "Control in") on whatever server libjack reaches, against
// velotrak-recorder's JACK ports "RECORDER:MMC out" and "RECORDER:MMC in":
// PLAY, two seconds of time code in order, LOCATE 00:10:00.00 answered with
// its full frame, STOP. Prints what it saw and "probe ok", or why not; the
// exit status says which.
// Tests run it under another JACK library (PipeWire's, through pw-jack),
// which a process can only choose when it starts.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "midi/jack/JackBackend.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Messages from JACK's thread into slots made beforehand, no lock.
class Inbox {
public:
    Inbox() : slots_(100000) {}
    vt::midi::ReceiveFn receiver() {
        return [this](const vt::midi::Bytes& m) {
            const std::size_t n = count_.load(std::memory_order_relaxed);
            if (n == slots_.size()) return;
            slots_[n] = m;
            count_.store(n + 1, std::memory_order_release);
        };
    }
    std::vector<vt::midi::Bytes> messages() const {
        return {slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(count_.load(std::memory_order_acquire))};
    }

private:
    std::vector<vt::midi::Bytes> slots_;
    std::atomic<std::size_t> count_{0};
};

template <class Done>
bool waitFor(std::chrono::milliseconds limit, Done done) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s.push_back(static_cast<char>(c));
    return s;
}

int fail(const char* why) {
    std::printf("probe failed: %s\n", why);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vt_jack_mmc_probe RECORDER\n");
        return 2;
    }
    const std::string recorder = argv[1];
    vt::midi::JackBackend backend;
    if (backend.clientName().empty()) return fail("no JACK server answers");
    std::printf("client %s\n", backend.clientName().c_str());
    auto listed = [&](const std::vector<std::string>& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    if (!waitFor(5s, [&] { return listed(backend.inputNames(), recorder + ":MMC out"); }))
        return fail("the recorder's ports are not listed");

    Inbox inbox;
    auto in = backend.openInput(recorder + ":MMC out", inbox.receiver(), {});
    auto out = backend.openOutput(recorder + ":MMC in", {});
    out->send(bytes({0xF0, 0x7F, 0x00, 0x06, 0x03, 0xF7}));  // DEFERRED PLAY
    auto quarterFrames = [&] {
        std::vector<int> pieces;
        for (const auto& m : inbox.messages())
            if (m.size() == 2 && static_cast<unsigned char>(m[0]) == 0xF1) pieces.push_back((static_cast<unsigned char>(m[1]) >> 4) & 7);
        return pieces;
    };
    if (!waitFor(10s, [&] { return quarterFrames().size() >= 240; })) return fail("no two seconds of time code");
    // On an overloaded machine two things may happen: a client that misses
    // a cycle is not run, and its peers read its last buffer again (a piece
    // comes twice in a row, as with JACK's own server); and a recorder that
    // is late starts the next sequence on time (piece 0) instead of sending
    // what is overdue. Anything else is out of order.
    const auto pieces = quarterFrames();
    std::size_t repeats = 0, restarts = 0;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        if (pieces[i] == pieces[i - 1]) {
            ++repeats;
        } else if (pieces[i] == 0 && pieces[i - 1] != 7) {
            ++restarts;
        } else if (pieces[i] != (pieces[i - 1] + 1) % 8) {
            std::printf("piece %d after piece %d at quarter frame %zu\n", pieces[i], pieces[i - 1], i);
            return fail("quarter frames out of order");
        }
    }
    std::printf("quarter frames %zu, in order (%zu repeated, %zu sequences started late)\n", pieces.size(), repeats,
                restarts);

    // LOCATE 00:10:00.00: the recorder answers with a full frame there.
    out->send(bytes({0xF0, 0x7F, 0x00, 0x06, 0x44, 0x06, 0x01, 0x00, 0x0A, 0x00, 0x00, 0x00, 0xF7}));
    const std::string fullFrame = bytes({0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x60, 0x0A, 0x00, 0x00, 0xF7});
    if (!waitFor(5s, [&] { return listed(inbox.messages(), fullFrame); })) return fail("no full frame at 00:10:00.00");
    std::printf("full frame at 00:10:00.00\n");
    out->send(bytes({0xF0, 0x7F, 0x00, 0x06, 0x01, 0xF7}));  // STOP
    out.reset();  // what was sent leaves first
    std::printf("probe ok\n");
    return 0;
}
