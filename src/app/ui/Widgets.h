#pragma once
#include <array>

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QTimer;
class QWidget;

namespace vt::ui {

class ComboBox;
class ListBox;
class ChangeLabel;

// Every control of the main window, by its name. Arrays are indexed as the
// control arrays are (Command1[4] is "REC"). The main window creates them;
// subsystems read and change them through this table.
struct Widgets {
    QWidget* client = nullptr;  // the client area below the menu bar

    // Left column
    QGroupBox* TimeCodeDisplay = nullptr;
    ChangeLabel* TimeDisplay = nullptr;
    QGroupBox* TrackLabels = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    ComboBox* TrackLabelNum = nullptr;
    QLineEdit* TrackLabelTxt = nullptr;
    QPushButton* TrkLblExit = nullptr;
    QGroupBox* TransportControls = nullptr;
    std::array<QPushButton*, 5> Command1{};
    QLabel* JogLamp = nullptr;
    QGroupBox* Locator = nullptr;
    std::array<QPushButton*, 5> locate{};
    std::array<ListBox*, 4> hrs{}, mins{}, secs{}, frs{};
    ComboBox* hmsf = nullptr;
    QLabel* AutoPunchLbl = nullptr;
    std::array<QCheckBox*, 2> AutoPunch{};
    QCheckBox* AutoLoop = nullptr;
    QGroupBox* TrackArmFrm = nullptr;
    std::array<QPushButton*, 24> Track{};

    // Middle column
    QGroupBox* Frame6 = nullptr;
    ComboBox* InputDevCombo = nullptr;
    QGroupBox* Frame4 = nullptr;
    ComboBox* OutputDevCombo = nullptr;
    QGroupBox* Frame3 = nullptr;
    ComboBox* MMCDevNumCombo = nullptr;
    QGroupBox* Frame5 = nullptr;
    QLabel* MessageDisplay = nullptr;
    ListBox* AutoPunchLeadTime = nullptr;
    QLabel* AutoPunchLeadTimeLbl = nullptr;
    QLabel* ProductLabel = nullptr;
    QGroupBox* Frame1_0 = nullptr;
    std::array<ComboBox*, 3> TrkDevNumCombo{};

    // Right column
    QGroupBox* TraceBufferFrame = nullptr;
    QListWidget* TraceBuffer = nullptr;
    std::array<QCheckBox*, 4> TraceOptions{};
    QPushButton* TraceBufferClear = nullptr;
    QPushButton* TraceBufferSave = nullptr;
    QPushButton* MidiReset = nullptr;

    // Timers
    QTimer* Timer1 = nullptr;
    QTimer* AutoLoopDelayTimer = nullptr;

    // Menus. Items that open a submenu are that submenu's action.
    std::array<QMenu*, 7> menuMain{};
    std::array<QAction*, 6> menuFile{};
    std::array<QAction*, 3> menuActions{};
    std::array<QAction*, 6> menuLocateClear{};
    std::array<QAction*, 2> menuRecordLock{};
    std::array<QAction*, 16> menuOptions{};
    std::array<QAction*, 4> menuFeatureDisplay{};
    std::array<QAction*, 2> menuMDMTrackCount{};
    std::array<QAction*, 2> menuMDMDeviceType{};
    std::array<QAction*, 5> menuScrubSensitivity{};
    std::array<QAction*, 2> menuMisc{};
    std::array<QAction*, 9> menuHelp{};
    std::array<QAction*, 1> menuLicense{};
};

} // namespace vt::ui
