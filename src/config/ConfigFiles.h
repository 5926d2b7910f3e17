#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::config {

// File names in the working directory.
inline constexpr const char* kPointerFileName = "velotrak_lastcfg.txt";
inline constexpr const char* kDefaultFileName = "velotrak_cfgdef.ini";

// The working directory joined with a file name.
std::string InWorkingDirectory(const std::string& name);

// True when path is not empty and names a file that can be opened for
// reading (a folder is not). Reports no error.
bool FileExists(const std::string& path);

// The first line of a text file without its line end; empty when the file
// does not exist, cannot be read or is empty.
std::string ReadFirstLine(const std::string& path);

// The lines of a text file, decoded. A file that cannot be opened raises
// error 53 "File not found", one that fails while being read error 75
// "Path/File access error".
std::vector<std::string> ReadTextLines(const std::string& path);

// The steps of a save, each of which can fail.
enum class SaveStep { Create, Write, Flush, Rename };
// For tests: called before each step; returning true makes that step fail
// as the system would.
using SaveFault = std::function<bool(SaveStep)>;

// Whether a save may replace what stands at path: true when nothing does
// (a new file), or when a file does that this user may write. False for a
// write-protected file, one in a folder this user may not search, a folder
// or a device, with the system's words for the reason. A file that cannot
// be read is not taken for a missing one.
bool MayReplace(const std::string& path, std::string& reason);

// True when something stands at path that a save would replace, whether or
// not it can be read (a folder does not count).
bool TargetExists(const std::string& path);

// Replaces the file at path with `bytes`, or leaves it exactly as it was.
// The bytes go to a new file in the same folder, are flushed to the disk,
// and that file is renamed over the target: a failure at any step (or a
// crash, or a full disk) never leaves a truncated or empty file where the
// old one stood. The old file's permissions carry over; a link is kept and
// the file it points to replaced. A file that MayReplace refuses is left
// alone before anything is written. False when the file could not be written.
bool WriteFileAtomic(const std::string& path, std::string_view bytes, const SaveFault& fault = {});

// Writes text followed by CR LF as a whole new file (safely, as above).
bool WriteTextFile(const std::string& path, const std::string& text, const SaveFault& fault = {});

// Deletes a file. On failure, `reason` holds the system's words for it.
bool DeleteFile(const std::string& path, std::string& reason);

} // namespace vt::config
