// Start-up and shutdown of the main window.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QListWidget>
#include <QSocketNotifier>
#include <QTimer>
#include <unistd.h>

#include <cstdio>

#include "app/PlatformVersion.h"
#include "app/StopSignals.h"
#include "app/ui/Controls.h"
#include "app/ui/MainFrm.h"

namespace vt::ui {

int16_t MainFrm::CheckWindowsVersion() {
    // Every platform this program builds for is supported; only a failing
    // version query stops it: one box, then the program ends with a failure
    // status (start-up sees endNow_ and stops before any other box).
    std::string description;
    if (!QueryVersion || !QueryVersion(description)) {
        MsgBox("Error Getting Version Information", "");
        endNow_ = true;
        exitCode_ = 1;
        return 0;
    }
    return 1;
}

bool MainFrm::Form_Load() {
    bool keepGoing = true;
    // Each step that fails is reported and costs only itself.
    auto step = [this](const std::function<void()>& body) {
        try {
            body();
        } catch (const RunTimeError& e) {
            ReportError("velotrak load Error: ", e);
        } catch (const std::exception& e) {
            ReportError("velotrak load Error: ", RunTimeError(1, e.what()));
        }
    };

    Handle("Form_Load", [&] {
        // 1. Platform.
        const int16_t supported = CheckWindowsVersion();
        if (endNow_) {
            keepGoing = false;
            return;
        }
        if (supported != 1) {
            MsgBox("This application requires Win95 or later to run.", "Velotrak");
            exitCode_ = 1;
            keepGoing = false;
            return;
        }
        // 2. Program texts.
        step([&] {
            st.CrLf = "\r\n";
            st.ProgramTitle = "Velotrak";
            st.ProgramVersion = "0.69b";
            st.ProgramDate = "2002.10.16";
        });
        // 3. Dedication.
        step([&] {
            SetFittedCaption(w.ProductLabel, QString::fromStdString("Custom crafted for" + st.CrLf + "the working studio" +
                                                           st.CrLf + "by the Velotrak developers"));
        });
        // 4. Trace controls hidden.
        step([&] { trace.DbgModeSetup(false); });
        // 5, 6, 7. Scrub resolution, device numbers, command set.
        step([&] { st.ScrubSensitivityNdx = 0; });
        step([&] { st.MidiDevID = {0, 0, 0}; });
        step([&] { mmc.MMC_CmndInit(); });
        // 8. Device-number lists: number by number, the upper list first.
        step([&] {
            QStringList entries;
            for (int n = 1; n <= 127; ++n) entries << QString(" %1").arg(n);
            entries << "All";
            w.MMCDevNumCombo->fill(entries);
            for (auto* c : w.TrkDevNumCombo) c->fill(entries);
        });
        // 9. Select the stored numbers; the Click handlers take them over.
        step([&] { w.MMCDevNumCombo->selectFromCode(st.MidiDevID[0]); });
        for (int n = 0; n < 3; ++n) step([&] { w.TrkDevNumCombo[n]->selectFromCode(st.MidiDevID[n]); });
        // 10. Input ports: list them, then start the first.
        step([&] {
            auto& in = *MIDIInput1;
            const int16_t count = in.DeviceCount();
            if (count != 0) {
                QStringList names;
                for (int16_t i = 0; i < count; ++i) {
                    in.setDeviceIndex(i);
                    names << QString::fromStdString(in.DeviceName());
                }
                w.InputDevCombo->fill(names);
                w.InputDevCombo->selectFromCode(0);
                in.setDeviceIndex(0);
            } else {
                MsgBox("No MIDI input device detected!", "MIDI device error", BoxButtons::Ok, BoxIcon::Exclamation);
            }
        });
        // 11. Output ports: the default output (-1) first.
        step([&] {
            auto& out = *MIDIOutput1;
            const int16_t count = out.DeviceCount();
            if (count != 0) {
                QStringList names, ports;
                for (int16_t i = -1; i < count; ++i) {
                    out.setDeviceIndex(i);
                    names << QString::fromStdString(out.DeviceName());
                    ports << QString::fromStdString(out.PortName());
                }
                w.OutputDevCombo->fill(names);
                // Each entry keeps the port it stands for, which set-up files name.
                for (int i = 0; i < ports.size(); ++i) w.OutputDevCombo->setItemData(i, ports[i]);
                w.OutputDevCombo->selectFromCode(0);
                out.setDeviceIndex(-1);
            } else {
                MsgBox("No MIDI output device detected!", "MIDI device error", BoxButtons::Ok, BoxIcon::Exclamation);
            }
        });
        // 12. Track-label numbers; the Click loads track 1's label.
        step([&] {
            QStringList numbers;
            for (int n = 1; n <= 24; ++n) numbers << QString::number(n);
            w.TrackLabelNum->fill(numbers);
            w.TrackLabelNum->selectFromCode(0);
        });
        // 13. Display mode Advanced.
        step([&] { display.SetProgDisplayMode(2); });
        // 14, 15. Eight tracks, device type 1.
        step([&] {
            int16_t mode = 1;
            tracks.SetMDM_TrkMode(mode);
        });
        step([&] {
            int16_t type = 0;
            tracks.SetMDM_DevType(type);
        });
        // 16. Device lists unlocked.
        step([&] { ports.SetMidiDevIDLock(false); });
        // 17. Show the window.
        step([&] { show(); });
        // 18. Locate lists: their selection moves the focus, so the window
        // must be shown first.
        step([&] { locate.MMC_LocatorInit(); });
        // 19. No LOC 5 entry being edited.
        step([&] { st.LocateEventNdx = -1; });
        // 20. The auto-punch advance, "00" to "29", on "00".
        step([&] {
            QStringList advances;
            for (int a = 0; a < 30; ++a) advances << QString("%1").arg(a, 2, 10, QChar('0'));
            w.AutoPunchLeadTime->fill(advances);
            w.AutoPunchLeadTime->selectFromCode(0);
        });
        // 21. The pointer file's name, fixed for the whole run.
        step([&] { st.LastCfgPointerFile = config::InWorkingDirectory(config::kPointerFileName); });
        // 22, 23. The configuration last opened or saved, else the default
        // file; in a session, the session's own.
        step([&] {
            if (nsm.active())
                nsm.OpenSetup();
            else
                config.ReadStartupConfig();
        });
        // 24. Trigger times from the locate points now in force.
        for (int16_t i = 1; i <= 3; ++i) step([&] { locate.SetAutoActionTime(i); });
        // 25. The label editor back on track 1, whatever the file held.
        step([&] { w.TrackLabelNum->selectFromCode(0); });
        // 26. Track 1's label ready to be typed over.
        step([&] {
            const QString label = w.Track[0]->toolTip();
            if (!label.isEmpty()) {
                w.TrackLabelTxt->setText(label);
                w.TrackLabelTxt->selectAll();
            }
        });
        // 27. Scrub resolution, as a configuration file may have set it.
        step([&] { hotKeys.SetScrubSensitivity(st.ScrubSensitivityNdx); });
        // 28. Transport and automation state, whatever a configuration held.
        step([&] {
            st.TransportState = 0;
            st.RecordActive = 0;
            st.TrackArmBlink = true;
            st.RecButtonBlink = true;
            st.AutoPunchState = 0;
            st.AutoPunchInEnabled = false;
            st.AutoPunchOutEnabled = false;
            st.AutoLoopEnabled = 0;
            st.MtcPiecesSeen = 0;
            st.TrackArmed.fill(false);
            st.TransportLock = false;
            w.menuRecordLock[0]->setChecked(false);
            w.menuRecordLock[1]->setChecked(true);
        });
        // 29. To the front.
        step([&] {
            raise();
            activateWindow();
            w.Command1[0]->setFocus();  // the keyboard starts on Play
        });
        // In a session: ready, the open answered.
        step([&] { nsm.Ready(); });
        w.Timer1->start();
    });
    return keepGoing;
}

void MainFrm::WatchStopSignals() {
    const int fd = app::StopSignals::Fd();
    if (fd < 0) return;
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        if (const int signal = app::StopSignals::Take()) StopSignal_Event(signal);
    });
}

void MainFrm::StopSignal_Event(int signal) {
    if (stopSignal_ != 0) return;  // already ending
    stopSignal_ = signal;
    Form_Unload();
    if (depth_ == 0) {
        config.EndProgram();
        return;
    }
    AbandonProgram();
}

void MainFrm::endAtOnce() {
    // Whatever else may hang, the process ends soon.
    app::StopSignals::ExitWithin(std::chrono::seconds(5));
    // The MIDI clients leave JACK and the sequencer: the components hold
    // the backend, and the backend the clients.
    controller.Close();
    MIDIInput1.reset();
    MIDIOutput1.reset();
    backend.reset();
    std::fflush(nullptr);
    ::_exit(0);
}

void MainFrm::Form_Unload() {
    if (unloaded_) return;
    unloaded_ = true;
    Handle("Form_Unload", [this] {
        remote.Stop();
        controller.Close();
        auto& in = *MIDIInput1;
        auto& out = *MIDIOutput1;
        const int16_t first = in.PortState();
        const int16_t second = in.PortState();
        if (first != midi::Opened && second != midi::Closed) in.PortCommand(midi::Stop);
        if (in.PortState() != midi::Closed) in.PortCommand(midi::Close);
        if (out.PortState() != midi::Closed) out.PortCommand(midi::Close);
    });
}

} // namespace vt::ui
