#pragma once
// Helpers shared by the fuzz targets: reading the fuzzer's bytes as a
// stream, and the invariant check that stops the run with a message.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vt::fuzz {

// The fuzzer's input read front to back; reads past the end give nothing.
class ByteStream {
public:
    ByteStream(const uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
    bool empty() const { return p_ == end_; }
    std::size_t left() const { return static_cast<std::size_t>(end_ - p_); }
    uint8_t take() { return p_ == end_ ? 0 : *p_++; }
    // Up to n bytes (fewer at the end of the input).
    std::string take(std::size_t n) {
        if (n > left()) n = left();
        std::string s(reinterpret_cast<const char*>(p_), n);
        p_ += n;
        return s;
    }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

[[noreturn]] inline void Fail(const char* file, int line, const char* what, const std::string& detail) {
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n%s\n", file, line, what, detail.c_str());
    std::fflush(stderr);
    std::abort();
}

} // namespace vt::fuzz

// Stops the run (a finding for libFuzzer, a failure for the seed replay)
// when the condition does not hold.
#define FUZZ_CHECK(cond, detail)                                                \
    do {                                                                        \
        if (!(cond)) ::vt::fuzz::Fail(__FILE__, __LINE__, #cond, (detail));     \
    } while (0)
