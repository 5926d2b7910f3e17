#pragma once
#include <cstdint>
#include <string>

namespace vt::ui {
class MainFrm;

// The Help and License menus.
class HelpTexts {
public:
    explicit HelpTexts(MainFrm& f) : f_(f) {}
    void menuHelp_Click(int16_t Index);
    void menuLicense_Click(int16_t Index);
private:
    MainFrm& f_;
};

} // namespace vt::ui
