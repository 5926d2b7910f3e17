#pragma once
// An X server of a benchmark's own: Xvfb on a display number it chooses.
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace vt::bench {

// Starts Xvfb and waits until it listens; its pid, and in `display` its
// number (-1 when it did not start).
inline pid_t StartXvfb(int& display) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // Its output goes nowhere: it must hold no pipe of the caller's.
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        const std::string fd = std::to_string(fds[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                 "-noreset", nullptr);
        ::_exit(127);
    }
    ::close(fds[1]);
    // The number and a line end, once the server listens: read both (the
    // server dies of a closed pipe before the line end).
    std::string number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    display = number.empty() ? -1 : std::atoi(number.c_str());
    return pid;
}

} // namespace vt::bench
