#pragma once
#include <QDialog>

#include "control/Bindings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace vt::ui {
class Controller;
class MainFrm;

// Options > "Controller Learn...": the controller port, every command with
// the event bound to it, and Learn (the next press on "Control in" binds to
// the chosen command; Esc cancels), Clear and Clear All. It stays open
// beside the main window, which keeps working.
class LearnWindow : public QDialog {
    Q_OBJECT
public:
    LearnWindow(MainFrm& f, Controller& controller);

    // Shows the ports and bindings as they are now.
    void Refresh();

    // The buttons and the port list, as a click runs them.
    void Learn_Click();
    void Clear_Click();
    void ClearAll_Click();
    void PortList_Click(int index);

    QComboBox* portList() const { return ports_; }
    QTableWidget* table() const { return table_; }
    QCheckBox* anyChannel() const { return anyChannel_; }
    QPushButton* learnButton() const { return learn_; }
    QLabel* status() const { return status_; }
    // The command of the chosen row.
    control::Command chosen() const;

protected:
    void reject() override;  // Esc: cancels a learn first, then closes
    void closeEvent(QCloseEvent* e) override;

private:
    void handle(const char* name, const std::function<void()>& fn);
    void learned(control::Command c, const control::Event& e);
    void say(const QString& text);

    MainFrm& f_;
    Controller& c_;
    QComboBox* ports_;
    QTableWidget* table_;
    QCheckBox* anyChannel_;
    QPushButton* learn_;
    QPushButton* clear_;
    QPushButton* clearAll_;
    QLabel* status_;
    bool filling_ = false;
};

} // namespace vt::ui
