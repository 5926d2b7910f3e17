/*
 * Reads and writes the configuration's text files. Every read passes through DecodeText and
 * SplitLines, so callers get UTF-8 lines with no line ends. Every write hands the whole text to
 * WriteFileAtomic. Failures reach callers as a RunTimeError, a false return or a reason string.
 */
#include "config/ConfigFiles.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/RunTimeError.h"
#include "config/ConfigText.h"

namespace vt::config {

namespace fs = std::filesystem;

std::string InWorkingDirectory(const std::string& name) {
    std::error_code ec;
    // When the working directory cannot be read, dir stays empty and the result is the bare name,
    // a relative path.
    const fs::path dir = fs::current_path(ec);
    return (dir / name).string();
}

bool FileExists(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    if (fs::is_directory(path, ec)) return false;
    std::ifstream in(path, std::ios::binary);
    return in.is_open();
}

std::string ReadFirstLine(const std::string& path) {
    if (!FileExists(path)) return {};
    std::ifstream in(path, std::ios::binary);
    std::string line;
    // getline stops at LF and keeps any CR, which SplitLines then removes; an empty first line
    // gives no lines at all, hence the empty check.
    std::getline(in, line);
    const auto lines = SplitLines(DecodeText(line));
    return lines.empty() ? std::string() : lines.front();
}

std::vector<std::string> ReadTextLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!FileExists(path) || !in.is_open()) throw RunTimeError::fileNotFound();
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw RunTimeError::pathAccess();
    return SplitLines(DecodeText(bytes));
}

bool WriteTextFile(const std::string& path, const std::string& text, const SaveFault& fault) {
    return WriteFileAtomic(path, text + "\r\n", fault);
}

bool DeleteFile(const std::string& path, std::string& reason) {
    std::error_code ec;
    // fs::remove returns false with no error code when nothing was there, so a reason is supplied
    // here.
    if (fs::remove(path, ec)) return true;
    reason = ec ? ec.message() : "No such file or directory";
    return false;
}

} // namespace vt::config
