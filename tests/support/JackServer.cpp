/*
 * Starts a private jackd with the dummy driver as a child process, waits until it takes clients,
 * and points JACK_DEFAULT_SERVER at it for the process's lifetime. It also runs a second JACK
 * client, JackPeer, whose realtime process callback moves MIDI between JACK ports and two
 * lock-free ringbuffers. The test side queues into one with send and empties the other through
 * drain, under mutex_. Cycle starts are recorded on both paths so the delivery checks can tell in
 * which cycle each message went out or came in. A JackServer must exist before a JackPeer, since
 * the peer opens with JackNoStartServer and no server name and so reaches whichever server the
 * environment names.
 */
#include "support/JackServer.h"

#include <fcntl.h>
#include <jack/midiport.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "midi/jack/JackMidiClient.h"

namespace vt::test {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// libjack reports every failed attempt to reach a server on stderr; the
// helpers try while a server is still coming up.
void silenceJack() { midi::SilenceJack(); }

// Tries each non-empty PATH entry in order and returns the first executable match, or an empty
// string when there is none; a fixed list stands in when PATH is unset.
std::string findOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty()) continue;
        std::string candidate = dir + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// Starts a program with stdin from /dev/null and stdout/stderr into
// `output` (or /dev/null). The child dies with us if we die first.
pid_t spawn(const std::string& program, const std::vector<std::string>& args, const std::string& output) {
    // argv points into `program` and `args`, which outlive the execv call; the trailing nullptr
    // ends the array as execv requires.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const char* out = output.empty() ? "/dev/null" : output.c_str();
    // The child only redirects and execs; if execv fails, _exit(127) ends it without running the
    // parent's destructors or atexit handlers. A failed fork returns -1, which start checks.
    pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // jackd then still clears its registry entry
        // If either open fails, the child keeps the descriptor it inherited for that stream.
        int in = ::open("/dev/null", O_RDONLY);
        int fd = ::open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in >= 0) ::dup2(in, 0);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

// True once the process has ended (reaped).
bool ended(pid_t pid, int* status = nullptr) {
    // Polls without blocking. ECHILD means there is nothing left to wait for, so it counts as
    // ended, and the polling loops cannot spin forever on a pid already reaped.
    int st = 0;
    pid_t r = ::waitpid(pid, &st, WNOHANG);
    if (status) *status = st;
    return r == pid || (r < 0 && errno == ECHILD);
}

// Keeps the last 1500 characters of the log for failure messages; an unreadable file yields an
// empty string.
std::string tail(const std::string& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    std::string text = all.str();
    return text.size() > 1500 ? text.substr(text.size() - 1500) : text;
}

} // namespace

// Both are required because start runs both.
bool JackdInstalled() { return !findOnPath("jackd").empty() && !findOnPath("jack_wait").empty(); }

bool RunningInCi() {
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

// ---------------------------------------------------------------- server

std::string JackServer::uniqueName() {
    // The name combines the pid, a per-process counter and the microseconds mod 1000000, e.g.
    // "vt4321_0_123456". The atomic counter keeps servers made in the same microsecond apart.
    static std::atomic<int> counter{0};
    auto stamp = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
    return "vt" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" +
           std::to_string(stamp % 1000000);
}

JackServer::JackServer() : JackServer(uniqueName()) {}

JackServer::JackServer(std::string name) : JackServer(std::move(name), true) {}

// With realtime false the -R attempt is skipped. If both attempts fail, the constructor returns
// with running() false and failure() set, and leaves the environment untouched.
JackServer::JackServer(std::string name, bool realtime) : name_(std::move(name)) {
    silenceJack();
    logPath_ = (std::filesystem::temp_directory_path() / (name_ + ".jackd.log")).string();
    if (!(realtime && start(true)) && !start(false)) return;
    // The previous value is saved only after a successful start, so the destructor restores only
    // what it replaced.
    if (const char* previous = std::getenv("JACK_DEFAULT_SERVER")) {
        hadPreviousServer_ = true;
        previousServer_ = previous;
    }
    ::setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
}

// Unsets the variable only while it still names this server, so a value set since by someone else
// stays.
JackServer::~JackServer() {
    stop();
    if (hadPreviousServer_)
        ::setenv("JACK_DEFAULT_SERVER", previousServer_.c_str(), 1);
    else if (const char* current = std::getenv("JACK_DEFAULT_SERVER"); current && name_ == current)
        ::unsetenv("JACK_DEFAULT_SERVER");
    // The error_code overload keeps a missing log from throwing inside the destructor.
    std::error_code ignored;
    std::filesystem::remove(logPath_, ignored);
}

bool JackServer::start(bool realtime) {
    std::string jackd = findOnPath("jackd");
    std::string jackWait = findOnPath("jack_wait");
    if (jackd.empty() || jackWait.empty()) {
        failure_ = "jackd or jack_wait is not installed";
        return false;
    }
    // At 48000 Hz with 256-frame periods, one cycle lasts 256 / 48000 ≈ 5.33 ms.
    std::vector<std::string> args{"-n", name_, realtime ? "-R" : "--no-realtime",
                                  "-d", "dummy", "-r", "48000", "-p", "256"};
    pid_ = spawn(jackd, args, logPath_);
    if (pid_ < 0) {
        failure_ = std::string("fork: ") + std::strerror(errno);
        return false;
    }

    // jack_wait tries once a second; wait here first until the server takes
    // clients, so its first try succeeds.
    auto deadline = Clock::now() + 10s;
    // Probes every 10 ms for up to 10 s. JackNoStartServer keeps libjack from launching a server
    // of its own. If the deadline passes, jack_wait below still gets its own 10 s.
    while (Clock::now() < deadline) {
        if (ended(pid_)) {
            pid_ = -1;
            failure_ = "jackd ended at start-up:\n" + tail(logPath_);
            return false;
        }
        jack_status_t status;
        jack_client_t* probe = jack_client_open("vt_probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                                &status, name_.c_str());
        if (probe) {
            jack_client_close(probe);
            break;
        }
        std::this_thread::sleep_for(10ms);
    }

    // jack_wait's exit status decides readiness; -t 10 bounds its wait.
    pid_t waiter = spawn(jackWait, {"-s", name_, "-w", "-t", "10"}, "");
    int status = 0;
    // If jackd dies meanwhile, the waiter is killed and reaped so it leaves no zombie.
    while (!ended(waiter, &status)) {
        if (ended(pid_)) {
            ::kill(waiter, SIGKILL);
            ::waitpid(waiter, nullptr, 0);
            pid_ = -1;
            failure_ = "jackd ended at start-up:\n" + tail(logPath_);
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    // A signal or a non-zero exit from jack_wait counts as failure.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // stop leaves failure_ alone, so the message set next is the one reported.
        stop();
        failure_ = "jack_wait did not see the server within 10 s:\n" + tail(logPath_);
        return false;
    }
    failure_.clear();
    return true;
}

// Rereads the whole log on each call and keeps every line holding either notice.
std::vector<std::string> JackServer::lateClientNotices() const {
    std::vector<std::string> notices;
    std::ifstream in(logPath_);
    for (std::string line; std::getline(in, line);)
        if (line.find("was not finished") != std::string::npos ||
            line.find("finished after current callback") != std::string::npos)
            notices.push_back(line);
    return notices;
}

void JackServer::stop() {
    // A no-op after a failed start or a second stop, because pid_ is then -1.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // Polls every 2 ms for up to 5 s after SIGTERM, then kills with SIGKILL and reaps with a
    // blocking waitpid.
    auto deadline = Clock::now() + 5s;
    while (!ended(pid_)) {
        if (Clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(2ms);
    }
    pid_ = -1;
}

// ------------------------------------------------------------------ peer

JackPeer::JackPeer(std::string clientName, std::size_t perCycle) : name_(std::move(clientName)), perCycle_(perCycle) {
    silenceJack();
    jack_status_t status;
    // No server name is passed, so libjack uses the default, which JackServer has set in the
    // environment.
    client_ = jack_client_open(name_.c_str(), static_cast<jack_options_t>(JackNoStartServer | JackUseExactName), &status);
    if (!client_) throw std::runtime_error("JACK client " + name_ + " cannot be opened (status " + std::to_string(status) + ")");
    in_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    out_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    // The outgoing queue holds 1 MiB and the incoming one 2 MiB, each counting the 4-byte size
    // headers (12 bytes per incoming record).
    toJack_ = jack_ringbuffer_create(1 << 20);
    fromJack_ = jack_ringbuffer_create(1 << 21);
    if (!in_ || !out_ || !toJack_ || !fromJack_) {
        jack_client_close(client_);
        throw std::runtime_error("JACK client " + name_ + ": ports cannot be made");
    }
    // All callbacks are set before jack_activate, as JACK requires for the process callback.
    jack_set_process_callback(client_, &JackPeer::process, this);
    jack_on_info_shutdown(client_, &JackPeer::onShutdown, this);
    jack_set_xrun_callback(client_, &JackPeer::onXrun, this);
    jack_set_client_registration_callback(client_, &JackPeer::onClient, this);
    if (jack_activate(client_) != 0) {
        jack_client_close(client_);
        throw std::runtime_error("JACK client " + name_ + " cannot be activated");
    }
}

JackPeer::~JackPeer() {
    // A client whose server has gone is left alone: unregistering its ports
    // would reach into the server's freed memory.
    if (alive_) {
        jack_deactivate(client_);
        jack_client_close(client_);
    }
    // The buffers are freed only after the client is closed, when the process callback no longer
    // runs.
    jack_ringbuffer_free(toJack_);
    jack_ringbuffer_free(fromJack_);
}

// On JACK's realtime thread.
int JackPeer::process(jack_nframes_t frames, void* self) {
    auto* peer = static_cast<JackPeer*>(self);
    // Both calls of a cycle run twice see the same frame time, which is what the `again` test
    // below relies on.
    const uint32_t cycleStart = jack_last_frame_time(peer->client_);
    peer->cycles_.ran(cycleStart, frames);
    peer->frames_.store(frames);
    if (const int64_t slow = peer->slowMicros_.load(); slow > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(slow));

    void* inBuffer = jack_port_get_buffer(peer->in_, frames);
    uint32_t count = jack_midi_get_event_count(inBuffer);
    for (uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, inBuffer, i) != 0) continue;
        uint32_t size = static_cast<uint32_t>(event.size);
        // A record is written only whole: 12 header bytes plus the payload, e.g. 15 bytes for a
        // 3-byte note. Otherwise the event is counted in lost_ and skipped, so drain never sees a
        // partial record.
        if (jack_ringbuffer_write_space(peer->fromJack_) < 3 * sizeof size + size) {
            ++peer->lost_;
            continue;
        }
        jack_ringbuffer_write(peer->fromJack_, reinterpret_cast<const char*>(&size), sizeof size);
        jack_ringbuffer_write(peer->fromJack_, reinterpret_cast<const char*>(&cycleStart), sizeof cycleStart);
        const uint32_t offset = event.time;
        jack_ringbuffer_write(peer->fromJack_, reinterpret_cast<const char*>(&offset), sizeof offset);
        jack_ringbuffer_write(peer->fromJack_, reinterpret_cast<const char*>(event.buffer), size);
    }

    // Called twice in one cycle (woken too late for the one before), it
    // leaves what the first call wrote, which may not have been read yet.
    const bool again = peer->wroteOutBefore_ && cycleStart == peer->lastOut_;
    peer->lastOut_ = cycleStart;
    peer->wroteOutBefore_ = true;
    void* outBuffer = jack_port_get_buffer(peer->out_, frames);
    // On the second call the buffer keeps the first call's events and nothing new is added.
    if (!again) jack_midi_clear_buffer(outBuffer);
    std::size_t written = 0;
    // Every event of a cycle goes at the same offset, clamped to the last frame: with 256 frames,
    // an offset of 1000 becomes 255.
    const uint32_t offset = std::min<uint32_t>(peer->sendOffset_.load(), frames - 1);
    while (!again && written < peer->perCycle_) {
        uint32_t size = 0;
        // send writes the size and the bytes as two ringbuffer writes, so the size may be visible
        // before the bytes; the next check waits for both.
        if (jack_ringbuffer_peek(peer->toJack_, reinterpret_cast<char*>(&size), sizeof size) < sizeof size) break;
        if (jack_ringbuffer_read_space(peer->toJack_) < sizeof size + size) break;
        // When the buffer is full, the size is not yet consumed, so the message stays at the head
        // of the queue for the next cycle.
        jack_midi_data_t* data = jack_midi_event_reserve(outBuffer, offset, size);
        if (!data) break;  // this cycle's buffer is full: the rest waits
        jack_ringbuffer_read_advance(peer->toJack_, sizeof size);
        jack_ringbuffer_read(peer->toJack_, reinterpret_cast<char*>(data), size);
        // Messages past the first kSentLog get no recorded cycle; sentCycle returns none for them.
        if (const std::size_t index = peer->sent_.load() + written; index < kSentLog)
            peer->sentCycles_[index] = cycleStart;
        ++written;
    }
    // sent_ rises only after the cycle entries are stored, and sentCycle reads sent_ first, so it
    // never reads an entry still being written.
    peer->sent_ += written;
    // This sleep comes after the buffer is written, so the output is already in place while the
    // callback overruns.
    if (const int64_t late = peer->lateMicros_.load(); late > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(late));
    return 0;
}

void JackPeer::onShutdown(jack_status_t, const char*, void* self) { static_cast<JackPeer*>(self)->alive_ = false; }

int JackPeer::onXrun(void* self) {
    ++static_cast<JackPeer*>(self)->xruns_;
    return 0;
}

// Runs on a JACK thread; the mutex serialises it with clientEvents' copy.
void JackPeer::onClient(const char* name, int registered, void* self) {
    auto* peer = static_cast<JackPeer*>(self);
    std::lock_guard lock(peer->clientsMutex_);
    peer->clientEvents_.push_back((registered ? "+" : "-") + std::string(name));
}

std::vector<std::string> JackPeer::clientEvents() {
    std::lock_guard lock(clientsMutex_);
    return clientEvents_;
}

bool JackPeer::send(const std::string& message) {
    // The ringbuffer allows a single writer, so concurrent test-side senders are serialised here.
    std::lock_guard lock(mutex_);
    uint32_t size = static_cast<uint32_t>(message.size());
    // Empty messages are refused, as is one without room for its size plus bytes; nothing partial
    // is queued.
    if (size == 0 || jack_ringbuffer_write_space(toJack_) < sizeof size + size) return false;
    jack_ringbuffer_write(toJack_, reinterpret_cast<const char*>(&size), sizeof size);
    jack_ringbuffer_write(toJack_, message.data(), size);
    return true;
}

// Counts messages written into the out port's buffer, not messages that reached anyone.
bool JackPeer::waitForSent(std::size_t count, std::chrono::milliseconds timeout) const {
    auto deadline = Clock::now() + timeout;
    while (sent_.load() < count) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The caller holds mutex_, since the ringbuffer allows a single reader.
void JackPeer::drain() {
    for (;;) {
        uint32_t size = 0;
        if (jack_ringbuffer_peek(fromJack_, reinterpret_cast<char*>(&size), sizeof size) < sizeof size) return;
        // The callback writes a record in four pieces; nothing is consumed until the whole record
        // is present.
        if (jack_ringbuffer_read_space(fromJack_) < 3 * sizeof size + size) return;
        jack_ringbuffer_read_advance(fromJack_, sizeof size);
        uint32_t cycleStart = 0;
        jack_ringbuffer_read(fromJack_, reinterpret_cast<char*>(&cycleStart), sizeof cycleStart);
        uint32_t offset = 0;
        jack_ringbuffer_read(fromJack_, reinterpret_cast<char*>(&offset), sizeof offset);
        std::string message(size, '\0');
        jack_ringbuffer_read(fromJack_, message.data(), size);
        // received_, receivedCycles_ and receivedOffsets_ grow in step, which arrivals relies on
        // when it indexes them together.
        received_.push_back(std::move(message));
        receivedCycles_.push_back(cycleStart);
        receivedOffsets_.push_back(offset);
    }
}

std::vector<std::string> JackPeer::received() {
    std::lock_guard lock(mutex_);
    drain();
    return received_;
}

std::vector<JackPeer::Arrival> JackPeer::arrivals() {
    std::lock_guard lock(mutex_);
    drain();
    std::vector<Arrival> all;
    for (std::size_t i = 0; i < received_.size(); ++i) all.push_back({received_[i], receivedCycles_[i], receivedOffsets_[i]});
    return all;
}

std::optional<uint32_t> JackPeer::sentCycle(std::size_t index) const {
    if (index >= kSentLog || index >= sent_.load()) return std::nullopt;
    return sentCycles_[index];
}

std::string JackPeer::cycleReport() const {
    return name_ + ": " + std::to_string(cycles_.cyclesRun()) + " cycles run, " +
           std::to_string(cycles_.cyclesMissed()) + " missed, " + std::to_string(cycles_.cyclesRunTwice()) +
           " run twice, " + std::to_string(xrunCount()) + " late cycles reported by JACK";
}

// The lock is released between 1 ms polls so that send and received can run meanwhile.
bool JackPeer::waitForReceived(std::size_t count, std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            drain();
            if (received_.size() >= count) return true;
        }
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
}

bool JackPeer::connectOut(const std::string& destination) {
    int r = jack_connect(client_, jack_port_name(out_), destination.c_str());
    // EEXIST counts as success, so connecting an existing connection again still returns true.
    return r == 0 || r == EEXIST;
}

bool JackPeer::connect(const std::string& from, const std::string& to) {
    int r = jack_connect(client_, from.c_str(), to.c_str());
    return r == 0 || r == EEXIST;
}

namespace {
// Copies JACK's null-terminated array and frees it with jack_free; a null array yields an empty
// list.
std::vector<std::string> Names(const char** ports) {
    std::vector<std::string> names;
    if (!ports) return names;
    for (const char** p = ports; *p; ++p) names.emplace_back(*p);
    jack_free(ports);
    return names;
}
} // namespace

// Null patterns and zero flags match every port.
std::vector<std::string> JackPeer::allPorts() const { return Names(jack_get_ports(client_, nullptr, nullptr, 0)); }

std::vector<std::string> JackPeer::connections(const std::string& port) const {
    jack_port_t* p = jack_port_by_name(client_, port.c_str());
    return p ? Names(jack_port_get_all_connections(client_, p)) : std::vector<std::string>{};
}

uint32_t JackPeer::frameTime() const { return jack_frame_time(client_); }

// Unlike frameTime, this gives the frame time at the start of the cycle, not the time now.
uint32_t JackPeer::cycleStart() const { return jack_last_frame_time(client_); }

std::vector<std::string> JackPeer::serverPorts(bool inputs) const {
    return Names(jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE, inputs ? JackPortIsInput : JackPortIsOutput));
}

// Collapses runs of equal adjacent messages: {A, A, B, A} gives {A, B, A} with repeats = 1. Two
// equal messages sent back to back would be counted as a repeat too.
std::vector<std::string> WithoutRepeats(const std::vector<std::string>& got, std::size_t& repeats) {
    std::vector<std::string> kept;
    repeats = 0;
    for (const auto& m : got) {
        if (!kept.empty() && kept.back() == m)
            ++repeats;
        else
            kept.push_back(m);
    }
    return kept;
}

} // namespace vt::test
