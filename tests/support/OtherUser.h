#pragma once
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace vt::test {

// While it lives, this thread's file-system calls are made as a user who
// owns no more than what Give hands over: when the tests run as root (whom
// permissions do not stop) the thread's file-system user becomes "nobody",
// and is restored afterwards; otherwise the calls are the running user's.
class AsOtherUser {
public:
    AsOtherUser() {
        if (::geteuid() == 0) ::setfsuid(kNobody);
    }
    ~AsOtherUser() {
        if (::geteuid() == 0) ::setfsuid(0);
    }
    AsOtherUser(const AsOtherUser&) = delete;
    AsOtherUser& operator=(const AsOtherUser&) = delete;

    // Makes a file or folder that user's own, with this mode. Call it
    // before the user takes over.
    static void Give(const std::string& path, mode_t mode) {
        if (::geteuid() == 0) {
            [[maybe_unused]] const int rc = ::chown(path.c_str(), kNobody, kNoGroup);
        }
        ::chmod(path.c_str(), mode);
    }

    static constexpr uid_t kNobody = 65534;
    static constexpr gid_t kNoGroup = 65534;
};

// The permission bits of a file, or -1 when it cannot be looked at.
inline int ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

} // namespace vt::test
