#pragma once
#include <cstdint>
#include <string>

namespace vt::ui {
class MainFrm;

// The feature display modes and the window options.
class DisplayModes {
public:
    explicit DisplayModes(MainFrm& f) : f_(f) {}
    void SetProgDisplayMode(int16_t Index);
    void menuFeatureDisplay_Click(int16_t Index);
    void menuOptions_Click(int16_t Index);
    void menuMisc_Click(int16_t Index);
    void SetAlwaysOnTop(bool OnTop);
private:
    [[maybe_unused]] MainFrm& f_;
};

} // namespace vt::ui
