#pragma once
#include <string>

namespace vt::ui {
class MainFrm;

// The trace list and debug mode. Debug mode is not a flag: it is the
// visibility of the trace list, which only the Debug display shows.
class Trace {
public:
    explicit Trace(MainFrm& f) : f_(f) {}
    static constexpr int kMaxLines = 10000;

    bool debugMode() const;
    // Appends one line in debug mode while the list holds fewer than 10000.
    void DebugTrace(const std::string& MsgStr);
    // Appends in debug mode without the line limit (output failure lines).
    void appendDirect(const std::string& line);
    // Shows (true) or hides the trace controls, the "MTC" box excepted.
    void DbgModeSetup(bool DbgMode);
    // Whether trace option box i ("Input", "Output", "Misc", "MTC") is checked.
    bool option(int i) const;

    void TraceBufferClear_Click();
    void TraceBufferSave_Click();

private:
    MainFrm& f_;
};

} // namespace vt::ui
