// The safe save on POSIX systems (Linux, macOS). A Windows build replaces
// this file (ReplaceFileW / MoveFileExW with MOVEFILE_WRITE_THROUGH).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "config/ConfigFiles.h"

namespace vt::config {

namespace fs = std::filesystem;

namespace {

// A fresh file in `dir` that nobody else uses; its name starts with a dot,
// so folder listings (the chooser's among them) do not show it.
int CreateTemporary(const fs::path& dir, std::string& tmpPath) {
    static std::mt19937_64 gen{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[40];
        std::snprintf(name, sizeof name, ".velotrak-%016llx.tmp", static_cast<unsigned long long>(gen()));
        tmpPath = (dir / name).string();
        const int fd = ::open(tmpPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

bool MayReplace(const std::string& path, std::string& reason) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return true;  // a new file: its folder decides
        reason = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        reason = std::strerror(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        return false;
    }
    // The permission bits alone do not tell (root, access lists, a
    // read-only mount): opening for writing, without emptying, asks the
    // system itself and changes nothing.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    ::close(fd);
    return true;
}

bool TargetExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool WriteFileAtomic(const std::string& path, std::string_view bytes, const SaveFault& fault) {
    if (path.empty()) return false;
    const auto fails = [&](SaveStep step) { return fault && fault(step); };

    fs::path target(path);
    std::error_code ec;
    if (fs::is_symlink(target, ec)) {
        const fs::path real = fs::weakly_canonical(target, ec);
        if (!ec) target = real;
    }
    fs::path dir = target.parent_path();
    if (dir.empty()) dir = ".";

    // A folder or device in the way, or a file this user may not write, is
    // not replaced: the rename would ignore the file's own permissions.
    std::string reason;
    if (!MayReplace(target.string(), reason)) return false;

    std::string tmpPath;
    if (fails(SaveStep::Create)) return false;
    const int fd = CreateTemporary(dir, tmpPath);
    if (fd < 0) return false;

    bool ok = true;
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0) {
        ok = S_ISREG(old.st_mode);
        if (ok) ::fchmod(fd, old.st_mode & 07777);
    }
    ok = ok && !fails(SaveStep::Write) && WriteAll(fd, bytes);
    ok = ok && !fails(SaveStep::Flush) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && !fails(SaveStep::Rename) && ::rename(tmpPath.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(tmpPath.c_str());
        return false;
    }
    // The rename itself reaches the disk with the folder.
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

} // namespace vt::config
