#pragma once
#include <string>

class QWidget;

namespace vt::ui {

enum class BoxButtons { Ok, OkCancel };
enum class BoxIcon { None, Exclamation, Information, Critical, Question };
enum class BoxAnswer { Ok, Cancel };

struct BoxRequest {
    std::string text;
    std::string title;
    BoxButtons buttons = BoxButtons::Ok;
    BoxIcon icon = BoxIcon::None;
    int defaultButton = 0;  // 0 = first button, 1 = second
};

// Every message box of the program goes through this: the real one shows a
// modal box, tests answer from a script.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    virtual BoxAnswer show(const BoxRequest& request) = 0;
};

// Modal QMessageBox over the given parent.
class QtMessageBoxes : public MessageBoxes {
public:
    explicit QtMessageBoxes(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }
    BoxAnswer show(const BoxRequest& request) override;
private:
    QWidget* parent_;
};

} // namespace vt::ui
