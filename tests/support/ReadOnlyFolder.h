#pragma once
#include <sys/stat.h>

#include <optional>
#include <string>

#include "support/OtherUser.h"

namespace vt::test {

// While it lives, the folder refuses to have files created, renamed or
// deleted in it, as a folder on a read-only share would. Permissions alone
// do not stop root, so the calls are made as another user (AsOtherUser)
// meanwhile. The folder stays readable.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(std::string path) : path_(std::move(path)) {
        struct stat st {};
        ::stat(path_.c_str(), &st);
        mode_ = st.st_mode & 07777;
        ::chmod(path_.c_str(), 0555);
        user_.emplace();
    }
    ~ReadOnlyFolder() {
        user_.reset();
        ::chmod(path_.c_str(), mode_);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

private:
    std::string path_;
    mode_t mode_ = 0700;
    std::optional<AsOtherUser> user_;
};

} // namespace vt::test
