#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/WaitLimit.h"
#include "control/Bindings.h"
#include "control/ControlEvents.h"
#include "control/ControllerFile.h"
#include "midi/MidiPorts.h"

namespace vt::ui {
class MainFrm;
class LearnWindow;

// Pedals, pads and a keyboard's transport buttons on the "Control in" port:
// each press bound to a command runs the handler of that command's click or
// key, on the window thread, one handler at a time, as a click would.
//
// The port is read only while something listens: a binding, or the learn
// window open. With neither, nothing on it runs anything.
class Controller {
public:
    explicit Controller(MainFrm& f);
    ~Controller();

    // Seam: the clock a press's wait is measured on (MidiInput::SteadyMs,
    // which stamps its arrival).
    std::function<int64_t()> NowMs;

    // The set-up's controller lines, read to the file's end: the bindings
    // and the port they name, none when the file has none. Lines that were
    // skipped are traced.
    void Apply(const control::ControllerSettings& settings);
    // The lines a save writes under "[Controller]".
    std::vector<std::string> Lines() const;
    // Shutdown: the port is let go.
    void Close();

    // The controller port by name ("" = none chosen: whatever a patchbay
    // connects to "Control in"). A port that is not there now is kept by
    // name (meanwhile what a patchbay connects is heard) and looked for
    // again when the input is next opened or the learn window lists it.
    const std::string& portName() const { return port_; }
    void ChoosePort(const std::string& name);
    std::vector<std::string> PortNames();
    // Whether the chosen port is connected (always true for none).
    bool portConnected() const { return connected_; }

    const control::Bindings& bindings() const { return bindings_; }
    // Binds; returns the command that had the trigger before, if another.
    std::optional<control::Command> Bind(control::Command c, control::Trigger t);
    void Clear(control::Command c);
    void ClearAll();

    // The next press on the port goes to `take` instead of running a
    // command (the learn window); CancelLearn ends that.
    void Learn(std::function<void(const control::Event&)> take);
    void CancelLearn();
    bool learning() const { return static_cast<bool>(learn_); }

    // Options > "Controller Learn...": the learn window.
    void menuControllerLearn_Click();
    LearnWindow* learnWindow() const { return window_; }
    // The learn window was closed.
    void LearnWindowClosed();

    // The port's Message event: every press that waits runs its command,
    // unless it waited more than a second behind a box (WaitLimit).
    void ControlInput_Message();
    // Runs one command as its click or key would.
    void Run(control::Command c);

    uint64_t lateCommands() const { return late_.dropped(); }
    // The controllers' input (tests inject through the backend).
    midi::MidiInput& input() { return *in_; }

private:
    // Opens or closes the port as bindings and the learn window ask.
    void Listen();
    void Open();
    void trace(const std::string& line);

    MainFrm& f_;
    std::unique_ptr<midi::MidiInput> in_;
    control::Decoder decoder_;
    control::Bindings bindings_;
    std::string port_;
    bool connected_ = true;
    std::string openedPort_;  // what the open input was opened with
    std::function<void(const control::Event&)> learn_;
    WaitLimit late_;
    LearnWindow* window_ = nullptr;
};

} // namespace vt::ui
