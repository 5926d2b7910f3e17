#pragma once
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace vt::test {

// While it lives, the folder refuses to have files created, renamed or
// deleted in it, as a folder on a read-only share would. Permissions alone
// do not stop root, so when the tests run as root this thread's file-system
// user becomes "nobody" (which drops root's right to override permissions)
// and is restored afterwards. The folder stays readable.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(std::string path) : path_(std::move(path)) {
        struct stat st {};
        ::stat(path_.c_str(), &st);
        mode_ = st.st_mode & 07777;
        ::chmod(path_.c_str(), 0555);
        if (::geteuid() == 0) ::setfsuid(kNobody);
    }
    ~ReadOnlyFolder() {
        if (::geteuid() == 0) ::setfsuid(0);
        ::chmod(path_.c_str(), mode_);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

private:
    static constexpr uid_t kNobody = 65534;
    std::string path_;
    mode_t mode_ = 0700;
};

} // namespace vt::test
