#pragma once
#include <chrono>
#include <cstdint>
#include <string>

#include <QString>

#include "locate/LocateTime.h"

namespace vt::ui {
class MainFrm;

// The five locate points, time entry, and the automatic punch and loop.
// LOC 1 to LOC 4 are the selections of the lists hrs, mins, secs and frs
// (no other copy); LOC 5 is the entry chosen in the box hmsf.
class Locate {
public:
    explicit Locate(MainFrm& f) : f_(f) {}

    // Fills the sixteen LOC lists "00".. and selects "00" in each.
    void MMC_LocatorInit();
    // LOC n: locate there, or with Ctrl held capture the shown time into it.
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

    // The one way an entry gets into the LOC 5 box: sorted into place; the
    // box's text and chosen entry stay as they were. Returns its index.
    int AddLocateEvent(const QString& entry);
    // Removes the LOC 5 entry being edited (LocateEventNdx), if any, and
    // empties the box's text. What the Delete key does.
    void DeleteLocateEvent();
    // Removes every LOC 5 entry; LocateEventNdx := -1.
    void ClearLocateEvents();

    // Auto punch and auto loop.
    // Sets AutoActionPhase and recomputes the trigger that depends on LOC
    // Index + 1 (1 punch-in, 2 punch-out, 3 loop and loop return).
    void SetAutoActionTime(int16_t Index);
    void AutoPunch_Click(int16_t Index);
    void AutoLoop_Click();
    void AutoPunchLeadTime_Click();
    void AutoPunchLeadTime_KeyPress(int& KeyAscii);
    void AutoLoopDelayTimer_Timer();
    // The trigger test, run by the input handler on each quarter frame of
    // the automation's phase while playing; p is the piece (0..7).
    void AutoActionCheck(int16_t p);
    // Before each quarter frame while playing: notes a tested piece that
    // never came.
    void BeforeQuarterFrame(int16_t p);
    // After each quarter frame of another phase while playing: an overdue
    // loop starts here, late.
    void LateLoopCheck(int16_t p);

    // LOC n (0..3) as its lists show it.
    locate::LocTime LocPoint(int n) const;

private:
    void listClick(int16_t Index);
    void capture(int16_t Index);
    void selectPoint(int n, const locate::LocTime& t);
    void showLocateEvent(int select, const QString& text);
    bool hmsfHasFocus() const;
    void tracePiece(int16_t p, const char* what);
    void loopCheck(int16_t p, bool tested);
    // The loop's own lines: debug mode with "Misc"; built only then.
    bool tracingLoop() const;
    void traceLoop(const std::string& line);
    std::string cycleText() const;
    double sinceLoop() const;
    MainFrm& f_;
    // For the trace: passes looped, and when the latest one started.
    uint64_t loopPasses_ = 0;
    std::chrono::steady_clock::time_point loopStartedAt_{};
};

} // namespace vt::ui
