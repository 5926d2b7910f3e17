#pragma once
#include <cstdint>
#include <string>

namespace vt::ui {
class MainFrm;

// The File menu and the configuration chooser.
class ConfigMenu {
public:
    explicit ConfigMenu(MainFrm& f) : f_(f) {}
    void menuFile_Click(int16_t Index);
private:
    [[maybe_unused]] MainFrm& f_;
};

} // namespace vt::ui
