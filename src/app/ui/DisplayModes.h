#pragma once
#include <cstdint>
#include <string>

namespace vt::ui {
class MainFrm;

// The feature display modes and the window options.
class DisplayModes {
public:
    explicit DisplayModes(MainFrm& f) : f_(f) {}

    // Client area of each mode in twips: the right and bottom edges of the
    // controls the mode shows plus a 75-twip margin. Basic shows the time
    // code and the transport; Intermediate adds the locator and the track
    // arm panel; Advanced adds the middle column; Debug the trace buffer.
    struct ClientSize {
        int width;
        int height;
    };
    static constexpr ClientSize kClientSize[4] = {{5130, 2370}, {5130, 6450}, {7290, 6450}, {11970, 6450}};

    // Index 0 Basic, 1 Intermediate, 2 Advanced, 3 Debug. Sizes the window,
    // sets the check marks and the Options items, and shows the trace
    // controls in Debug only. The window keeps its position.
    void SetProgDisplayMode(int16_t Index);
    void menuFeatureDisplay_Click(int16_t Index);
    void menuOptions_Click(int16_t Index);
    void menuMisc_Click(int16_t Index);
    // Keeps the window above all others (or no longer), without moving,
    // resizing or activating it.
    void SetAlwaysOnTop(bool OnTop);
private:
    MainFrm& f_;
};

} // namespace vt::ui
