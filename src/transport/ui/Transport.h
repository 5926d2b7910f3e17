#pragma once
#include <cstdint>
#include <string>

namespace vt::ui {
class MainFrm;

// The transport commands, the transport lock and the lamps.
class Transport {
public:
    explicit Transport(MainFrm& f) : f_(f) {}
    void Command1_Click(int16_t Index);
    void menuRecordLock_Click(int16_t Index);
    void Timer1_Timer();
private:
    [[maybe_unused]] MainFrm& f_;
};

} // namespace vt::ui
