#pragma once
#include <stdexcept>
#include <string>

namespace vt {

// The error object that failing steps raise and error paths format:
// a number, a description and the source (the part that raised it).
// Numbers follow the conventions users of such programs know:
//   9 "Subscript out of range", 13 "Type mismatch", 6 "Overflow",
//   53 "File not found", 75 "Path/File access error",
//   62 "Input past end of file"; MIDI component failures carry the
//   backend's code (or 1) and text, with source "MIDIInput"/"MIDIOutput".
class RunTimeError : public std::runtime_error {
public:
    RunTimeError(int number, std::string description, std::string source = "Velotrak")
        : std::runtime_error(description), number_(number),
          description_(std::move(description)), source_(std::move(source)) {}

    int number() const { return number_; }
    const std::string& description() const { return description_; }
    const std::string& source() const { return source_; }

    static RunTimeError subscript() { return {9, "Subscript out of range"}; }
    static RunTimeError typeMismatch() { return {13, "Type mismatch"}; }
    static RunTimeError overflow() { return {6, "Overflow"}; }
    static RunTimeError fileNotFound() { return {53, "File not found"}; }
    static RunTimeError pathAccess() { return {75, "Path/File access error"}; }
    static RunTimeError pastEndOfFile() { return {62, "Input past end of file"}; }

private:
    int number_;
    std::string description_;
    std::string source_;
};

// The line that error paths build: prefix, number, two blanks, description.
inline std::string FormatErrorLine(const std::string& prefix, const RunTimeError& e) {
    return prefix + std::to_string(e.number()) + "  " + e.description();
}

} // namespace vt
