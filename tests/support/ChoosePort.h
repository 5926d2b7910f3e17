#pragma once
// Choosing a port in one of the window's lists, as the user does.
#include <gtest/gtest.h>

#include <string>

#include "app/ui/Controls.h"

namespace vt::test {

// Chooses the list entry showing this port; fails the test when it is not
// listed.
inline void ChoosePort(ui::ComboBox* list, const std::string& port) {
    const int entry = list->findText(QString::fromStdString(port));
    ASSERT_GE(entry, 0) << port << " is not listed";
    list->setCurrentIndex(entry);
    emit list->activated(entry);
}

} // namespace vt::test
