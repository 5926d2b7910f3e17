#include "control/ui/Controller.h"

#include <QCheckBox>
#include <QMetaObject>
#include <QPushButton>

#include "app/FlagFor.h"
#include "app/RunTimeError.h"
#include "app/ui/MainFrm.h"
#include "control/ui/LearnWindow.h"
#include "midi/ui/WindowWakeup.h"

namespace vt::ui {

namespace {
constexpr char kEvent[] = "ControlInput_Message";
// Messages read per turn of the event loop.
constexpr int kBatch = 64;
}

Controller::Controller(MainFrm& f) : NowMs(&midi::MidiInput::SteadyMs), f_(f) {
    midi::PostFn post = [this](std::function<void()> fn) {
        QMetaObject::invokeMethod(&f_, std::move(fn), Qt::QueuedConnection);
    };
    in_ = std::make_unique<midi::MidiInput>(f_.backend, post, nullptr, &MakeWindowWakeup);
    in_->setRole(midi::MidiInput::Role::Control);
    in_->Message = [this] {
        // Behind a running handler (a box open) the presses wait for it.
        // Otherwise they are read at once, and only a press that runs a
        // command costs a handler: a pad's Note Offs and a pedal's
        // bouncing ask nothing of the window.
        if (f_.handlerRunning())
            f_.Deliver(kEvent, [this] { ControlInput_Message(); }, true);
        else
            ControlInput_Message();
    };
    in_->Error = [this](int, const std::string& text) {
        f_.Deliver("ControlInput_Error", [this, text] {
            // The controller went: presses are lost until it is back.
            trace("Controller port: " + text);
            connected_ = port_.empty();
            openedPort_.clear();
            if (in_ && in_->PortState() != midi::Closed) in_->PortCommand(midi::Close);
            if (window_) window_->Refresh();
        });
    };
}

Controller::~Controller() {
    // The window refers to this; the main window would delete it later.
    delete window_;
}

void Controller::trace(const std::string& line) { f_.trace.DebugTrace(line); }

void Controller::Apply(const control::ControllerSettings& settings) {
    for (const auto& skipped : settings.skipped)
        trace("Controller line skipped: " + skipped.line + " (" + skipped.reason + ")");
    bindings_ = settings.bindings;
    port_ = settings.port.value_or("");
    openedPort_.clear();
    if (in_ && in_->PortState() != midi::Closed) in_->PortCommand(midi::Close);
    Listen();
    if (window_) window_->Refresh();
}

std::vector<std::string> Controller::Lines() const { return control::WriteControllerLines(port_, bindings_); }

void Controller::Close() {
    learn_ = nullptr;
    if (window_) window_->close();
    // The input holds the MIDI system: it goes with it.
    in_.reset();
}

std::vector<std::string> Controller::PortNames() {
    std::vector<std::string> names;
    if (!in_) return names;
    try {
        const int16_t count = in_->DeviceCount();
        const int16_t chosen = in_->DeviceIndex();
        for (int16_t i = 0; i < count; ++i) {
            in_->setDeviceIndex(i);
            names.push_back(in_->DeviceName());
        }
        in_->setDeviceIndex(chosen);
    } catch (const RunTimeError& e) {
        trace("Controller port list: " + e.description());
    }
    return names;
}

void Controller::ChoosePort(const std::string& name) {
    if (name == port_ && connected_) return;
    port_ = name;
    openedPort_.clear();
    if (in_ && in_->PortState() != midi::Closed) in_->PortCommand(midi::Close);
    Listen();
}

void Controller::Listen() {
    if (!in_) return;
    const bool wanted = !bindings_.empty() || window_ != nullptr;
    const bool open = in_->PortState() != midi::Closed;
    if (!wanted) {
        if (open) in_->PortCommand(midi::Close);
        return;
    }
    if (!open || (!connected_ && !port_.empty())) Open();
}

void Controller::Open() {
    if (in_->PortState() != midi::Closed) in_->PortCommand(midi::Close);
    decoder_.reset();
    // By name: the list is read afresh, and a port not there now is looked
    // for again at the next listing.
    int16_t index = -1;
    if (!port_.empty()) {
        const std::vector<std::string> names = PortNames();
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == port_) index = static_cast<int16_t>(i);
    }
    connected_ = port_.empty() || index >= 0;
    if (!connected_) trace("Controller port not present: " + port_);
    try {
        in_->setDeviceIndex(index);
        in_->PortCommand(midi::Open);
        in_->PortCommand(midi::Start);
        openedPort_ = connected_ ? port_ : std::string();
    } catch (const RunTimeError& e) {
        connected_ = port_.empty();
        trace("Controller port not opened: " + e.description());
        if (in_->PortState() != midi::Closed) in_->PortCommand(midi::Close);
    }
}

std::optional<control::Command> Controller::Bind(control::Command c, control::Trigger t) {
    auto moved = bindings_.bind(c, t);
    Listen();
    return moved;
}

void Controller::Clear(control::Command c) {
    bindings_.clear(c);
    Listen();
}

void Controller::ClearAll() {
    bindings_.clearAll();
    Listen();
}

void Controller::Learn(std::function<void(const control::Event&)> take) {
    learn_ = std::move(take);
    Listen();
}

void Controller::CancelLearn() { learn_ = nullptr; }

void Controller::menuControllerLearn_Click() {
    if (!window_) {
        window_ = new LearnWindow(f_, *this);
        Listen();
    }
    window_->Refresh();
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void Controller::LearnWindowClosed() {
    learn_ = nullptr;
    window_ = nullptr;
    Listen();
}

void Controller::ControlInput_Message() {
    if (!in_) return;
    midi::MidiInput& in = *in_;
    const uint64_t lateBefore = late_.dropped();
    for (int taken = 0; in_ && in.QueuedMessageCount() > 0; ++taken) {
        // A sender that never stops (a stuck controller, a program
        // flooding the port) gets a share of the window, not all of it:
        // the rest waits for the next turn of the event loop.
        if (taken == kBatch) {
            QMetaObject::invokeMethod(
                &f_, [this] { if (in_ && in_->Message) in_->Message(); }, Qt::QueuedConnection);
            break;
        }
        const std::string bytes = in.MessageText();
        const int64_t arrived = in.MessageFrameTime();
        in.PortCommand(midi::NextMessage);
        // Its own list: a command's handler may run this again for the
        // presses behind it.
        std::vector<control::Event> events;
        decoder_.decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), events);
        for (const control::Event& e : events) {
            if (learn_) {
                if (!e.press) continue;
                auto take = std::move(learn_);
                learn_ = nullptr;
                f_.Handle(kEvent, [&] { take(e); });
                continue;
            }
            const auto command = bindings_.lookup(e);
            if (!command) continue;
            // Checked as each one's turn comes: one before it may have shown a box.
            if (!late_.admit(arrived, NowMs())) continue;
            if (f_.trace.debugMode())
                trace("Controller " + control::TriggerText(control::TriggerOf(e)) + ": " +
                      control::CommandName(*command));
            f_.Handle(kEvent, [&] { Run(*command); });
            if (!in_) return;  // the command ended the program
        }
    }
    if (const uint64_t dropped = late_.dropped() - lateBefore; dropped > 0)
        trace("Controller dropped " + std::to_string(dropped) + " press" + (dropped == 1 ? "" : "es") +
              " that waited more than 1 s");
}

void Controller::Run(control::Command c) {
    using control::Action;
    auto& st = f_.st;
    auto& w = f_.w;
    const auto index = static_cast<int16_t>(c.number - 1);
    // Nobody at the window clicked: the focus stays where the user left it.
    const FlagFor outside(st.CommandFromOutside, true);
    auto toggle = [](QCheckBox* box) { box->setChecked(!box->isChecked()); };
    switch (c.action) {
    case Action::Play: f_.transport.Command1_Click(0); break;
    case Action::Stop: f_.transport.Command1_Click(1); break;
    case Action::FF: f_.transport.Command1_Click(2); break;
    case Action::Rew: f_.transport.Command1_Click(3); break;
    // REC records on one press and punches out on the next.
    case Action::Rec:
    case Action::PunchToggle: f_.transport.Command1_Click(4); break;
    // The check boxes: setting one runs its click handling when it changes.
    case Action::PunchIn: toggle(w.AutoPunch[0]); break;
    case Action::PunchOut: toggle(w.AutoPunch[1]); break;
    case Action::Loop: toggle(w.AutoLoop); break;
    // Locate and capture are one handler, told apart by the Ctrl key: the
    // command decides, not the key held at the window.
    case Action::Locate: {
        const FlagFor ctrl(st.CtrlKeyDown, false);
        f_.locate.locate_Click(index);
        break;
    }
    case Action::Capture: {
        const FlagFor ctrl(st.CtrlKeyDown, true);
        f_.locate.locate_Click(index);
        break;
    }
    case Action::Jog:
        // As the "j" key: jog mode goes on only from stop.
        if (st.JogActive || st.TransportState == 0) f_.transport.Command1_Click(5);
        break;
    case Action::StepBack: f_.transport.Command1_Click(6); break;
    case Action::StepForward: f_.transport.Command1_Click(7); break;
    case Action::TrackArm: f_.tracks.Track_Click(index); break;
    case Action::MidiReset: f_.ports.MidiReset_Click(); break;
    }
}

} // namespace vt::ui
