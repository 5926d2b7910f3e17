#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace vt::config {

// Text files are written as UTF-8 with CR LF line ends. Reading accepts
// CR LF or LF, drops a leading UTF-8 byte-order mark, and reads any byte
// that is not part of a valid UTF-8 sequence as Windows-1252, so files
// written on older systems keep their accented letters.

// The bytes of a file as UTF-8 text.
std::string DecodeText(std::string_view bytes);

// The lines of a decoded text, without their line ends. A last line without
// a line end counts; a line end at the very end opens no further line.
std::vector<std::string> SplitLines(std::string_view text);

// Each line followed by CR LF.
std::string JoinLines(const std::vector<std::string>& lines);

// Up to `length` characters (not bytes) of UTF-8 text from the 1-based
// character position `start`; empty when the text is shorter.
std::string Mid(std::string_view text, int start, int length);

} // namespace vt::config
