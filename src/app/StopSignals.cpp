/*
 * Turns SIGTERM, SIGINT and SIGHUP into bytes on a non-blocking self-pipe, so a program can notice
 * them from ordinary code. Install must run first: it makes the pipe and registers the handler.
 * Until then Fd is -1 and Take returns 0. The handler writes one byte per signal; Take reads one
 * byte, and Wait polls the read end until Take has one. ExitWithin and Name are independent
 * helpers for the shutdown that follows.
 */
#include "app/StopSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <thread>

namespace vt::app {

namespace {

int readEnd = -1;
// The handler reads this, so it is a sig_atomic_t; it stays -1 until the pipe exists, and a signal
// before then writes nothing.
volatile sig_atomic_t writeEnd = -1;

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void OnStopSignal(int signal) {
    // write() is async-signal-safe; errno belongs to the code interrupted.
    const int saved = errno;
    // One byte per signal. The three handled numbers are small enough to fit.
    const unsigned char number = static_cast<unsigned char>(signal);
    if (writeEnd >= 0) {
        [[maybe_unused]] const auto written = ::write(writeEnd, &number, 1);
    }
    errno = saved;
}

} // namespace

bool StopSignals::Install() {
    static std::once_flag once;
    static bool installed = false;
    std::call_once(once, [] {
        int fds[2];
        // If the pipe cannot be made, no handler is installed and installed stays false for every
        // later call.
        if (::pipe(fds) != 0) return;
        for (int fd : fds) {
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
        // Both ends are non-blocking: a full pipe makes the handler's write fail instead of
        // blocking it, and an empty one makes Take's read return at once.
        readEnd = fds[0];
        writeEnd = fds[1];
        struct sigaction action {};
        action.sa_handler = &OnStopSignal;
        sigemptyset(&action.sa_mask);
        // SA_RESTART lets most system calls interrupted by the handler resume instead of failing
        // with EINTR.
        action.sa_flags = SA_RESTART;
        for (int s : kSignals) ::sigaction(s, &action, nullptr);
        // A program started with them blocked (by its parent) still hears them.
        sigset_t set;
        sigemptyset(&set);
        for (int s : kSignals) sigaddset(&set, s);
        ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        installed = true;
    });
    return installed;
}

int StopSignals::Fd() { return readEnd; }

int StopSignals::Take() {
    unsigned char number = 0;
    if (readEnd < 0) return 0;
    while (true) {
        const ssize_t n = ::read(readEnd, &number, 1);
        if (n == 1) return number;
        if (n < 0 && errno == EINTR) continue;
        // EAGAIN (empty pipe), end of file or any other error: nothing to take.
        return 0;
    }
}

int StopSignals::Wait() {
    while (true) {
        if (const int s = Take()) return s;
        pollfd p{readEnd, POLLIN, 0};
        ::poll(&p, 1, -1);  // EINTR: the handler has just written
    }
}

void StopSignals::ExitWithin(std::chrono::milliseconds limit) {
    std::thread([limit] {
        std::this_thread::sleep_for(limit);
        // _exit skips destructors and atexit handlers, so stdio buffers are flushed first.
        std::fflush(nullptr);
        ::_exit(0);
    }).detach();
}

const char* StopSignals::Name(int signal) {
    switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    }
    // Per thread, so concurrent callers do not share the buffer; the pointer stays valid until
    // this thread's next call with an unlisted number.
    static thread_local char text[24];
    std::snprintf(text, sizeof text, "signal %d", signal);
    return text;
}

} // namespace vt::app
