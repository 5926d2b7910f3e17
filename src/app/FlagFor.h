#pragma once

namespace vt {

// Sets a flag for as long as it lives, then puts back what it was.
class FlagFor {
public:
    FlagFor(bool& flag, bool value) : flag_(flag), was_(flag) { flag_ = value; }
    ~FlagFor() { flag_ = was_; }
    FlagFor(const FlagFor&) = delete;
    FlagFor& operator=(const FlagFor&) = delete;

private:
    bool& flag_;
    bool was_;
};

} // namespace vt
