#pragma once
#include <cstdint>
#include <string>

namespace vt::ui {
class MainFrm;

// The five locate points, time entry, and the automatic punch and loop.
class Locate {
public:
    explicit Locate(MainFrm& f) : f_(f) {}
    void locate_Click(int16_t Index);
    void hrs_Click(int16_t Index);
    void mins_Click(int16_t Index);
    void secs_Click(int16_t Index);
    void frs_Click(int16_t Index);
    void hmsf_Change();
    void hmsf_Click();
    void hmsf_KeyPress(int& KeyAscii);
    void hmsf_LostFocus();
    void menuLocateClear_Click(int16_t Index);
    // Auto punch and auto loop.
    void AutoPunch_Click(int16_t Index);
    void AutoLoop_Click();
    void AutoPunchLeadTime_Click();
    void AutoPunchLeadTime_KeyPress(int& KeyAscii);
    void AutoLoopDelayTimer_Timer();
private:
    [[maybe_unused]] MainFrm& f_;
};

} // namespace vt::ui
