#pragma once
#include <deque>
#include <functional>
#include <vector>

#include "app/ui/MessageBoxes.h"

namespace vt::test {

// Answers message boxes from a script and records every box shown.
class ScriptedBoxes : public ui::MessageBoxes {
public:
    ui::BoxAnswer show(const ui::BoxRequest& request) override {
        shown.push_back(request);
        if (whileOpen) whileOpen(request);  // e.g. process pending events
        if (answers.empty()) return ui::BoxAnswer::Ok;
        auto a = answers.front();
        answers.pop_front();
        return a;
    }
    std::vector<ui::BoxRequest> shown;
    std::deque<ui::BoxAnswer> answers;
    std::function<void(const ui::BoxRequest&)> whileOpen;
};

} // namespace vt::test
