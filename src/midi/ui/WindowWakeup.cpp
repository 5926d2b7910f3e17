#include "midi/ui/WindowWakeup.h"

#if defined(_WIN32)

namespace vt::ui {
// Qt watches only sockets on Windows: its inputs are posted to the window.
std::unique_ptr<midi::Wakeup> MakeWindowWakeup(std::function<void()>) { return nullptr; }
} // namespace vt::ui

#else

#include <QSocketNotifier>
#include <fcntl.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/eventfd.h>
#endif

#include <cstdint>

namespace vt::ui {

namespace {

class DescriptorWakeup : public midi::Wakeup {
public:
    DescriptorWakeup(int readFd, int writeFd, std::function<void()> onRing)
        : readFd_(readFd), writeFd_(writeFd), onRing_(std::move(onRing)),
          notifier_(readFd, QSocketNotifier::Read) {
        QObject::connect(&notifier_, &QSocketNotifier::activated, [this] {
            drain();
            onRing_();
        });
    }

    ~DescriptorWakeup() override {
        notifier_.setEnabled(false);
        ::close(readFd_);
        if (writeFd_ != readFd_) ::close(writeFd_);
    }

    void ring() noexcept override {
        // An eventfd adds to its counter; a pipe takes one more byte. Either
        // way a full descriptor is already readable, so a write that would
        // block is not needed.
        const uint64_t one = 1;
        [[maybe_unused]] const auto written =
            ::write(writeFd_, &one, readFd_ == writeFd_ ? sizeof one : std::size_t{1});
    }

private:
    void drain() {
        char buffer[64];
        while (::read(readFd_, buffer, sizeof buffer) > 0) {
            if (readFd_ == writeFd_) break;  // an eventfd is emptied by one read
        }
    }

    int readFd_;
    int writeFd_;
    std::function<void()> onRing_;
    QSocketNotifier notifier_;
};

} // namespace

std::unique_ptr<midi::Wakeup> MakeWindowWakeup(std::function<void()> onRing) {
#if defined(__linux__)
    const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::make_unique<DescriptorWakeup>(fd, fd, std::move(onRing));
#else
    int fds[2];
    if (::pipe(fds) != 0) return nullptr;
    for (const int fd : fds) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    return std::make_unique<DescriptorWakeup>(fds[0], fds[1], std::move(onRing));
#endif
}

} // namespace vt::ui

#endif
