#pragma once
#include <QSize>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/Spoken.h"

class QKeyEvent;
class QLineEdit;
class QListWidget;
class QTimer;
class QWidget;

namespace vt::ui {
class MainFrm;

// The window for a keyboard user and a screen reader: accessible names,
// descriptions, states and shortcuts, the Tab order, a focus frame that
// can be seen, and colours that can be read. Captions stay as they are;
// all of this is said beside them.
class Accessibility {
public:
    explicit Accessibility(MainFrm& f) : f_(f) {}

    // Once, when the controls and menus are built.
    void Build();
    // After each handler: the states that the lamps show in colour become
    // names and states (armed tracks, recording, the automation, the
    // transport), and a held-back time is told once the transport stops.
    void Sync();
    // The display mode shows `client` pixels of the client area: controls
    // out of view take no focus.
    void FollowView(QSize client);
    // Why the command just given did nothing, for the ear and the trace;
    // empty when it did something.
    void Explain(const std::string& why);

    // The clock of the time display's name, in milliseconds (a seam for tests).
    std::function<int64_t()> clockMs;

private:
    void timeCaptionChanged();
    void speakTime();

    MainFrm& f_;
    spoken::TimeNamePace pace_;
    bool wasMoving_ = false;
    // What the names and descriptions that Sync() keeps were made from: a
    // handler that changed none of it (every time code message) costs a
    // comparison. -1: not yet made.
    int said_ = -1;
    bool jogSaid_ = false;  // the jog lamp's on/off as last told
    QTimer* timeDue_ = nullptr;    // the held-back time may be told
    QTimer* timeQuiet_ = nullptr;  // the time has stopped moving
    std::vector<std::pair<QWidget*, int>> chain_;  // the Tab order with each control's own focus policy
};

// Enter on a focused button presses it, on a focused check box toggles it.
// True when it did.
bool PressFocusedButton(const QKeyEvent& key, QWidget* target);

// The configuration chooser: a dialog with a named name box and file list,
// whose buttons Enter presses and whose focus can be seen.
void DescribeChooser(QWidget* chooser, QLineEdit* name, QListWidget* files);

// Where the application's colours put text on a background with less than
// 4.5:1 contrast, the darker of the two is darkened until it has that.
void ReadableColours();

// A frame of 2 pixels round the focused control of `window`, drawn on top
// of `surface` (the window itself or its client area).
void InstallFocusFrame(QWidget* window, QWidget* surface);

} // namespace vt::ui
