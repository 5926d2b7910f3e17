#pragma once
// The real main window for fuzz targets: one for the whole run, over the
// fake MIDI system, started, hidden (nothing to paint) and with its lamp
// timer stopped; message boxes are recorded and answered OK.
#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/ui/MainFrm.h"
#include "midi/fake/FakeBackend.h"
#include "osc/FakeSocket.h"

namespace vt::fuzz {

class RecordingBoxes : public ui::MessageBoxes {
public:
    ui::BoxAnswer show(const ui::BoxRequest& request) override {
        shown.push_back(request);
        return ui::BoxAnswer::Ok;
    }
    std::vector<ui::BoxRequest> shown;
};

struct FuzzWindow {
    FuzzWindow(int* argc, char*** argv, std::vector<std::string> inputs, std::vector<std::string> outputs) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        app = std::make_unique<QApplication>(*argc, *argv);
        backend = std::make_shared<midi::FakeBackend>(std::move(inputs), std::move(outputs));
        boxes = std::make_shared<RecordingBoxes>();
        frm = std::make_unique<ui::MainFrm>(backend, boxes);
        // A file that turns the remote control on opens no real port.
        frm->remote.SocketFactory = osc::FakeSocketFactory().factory();
        if (!frm->Form_Load()) {
            std::fprintf(stderr, "start-up failed\n");
            std::abort();
        }
        frm->hide();
        frm->w.Timer1->stop();
    }

    std::unique_ptr<QApplication> app;
    std::shared_ptr<midi::FakeBackend> backend;
    std::shared_ptr<RecordingBoxes> boxes;
    std::unique_ptr<ui::MainFrm> frm;
};

} // namespace vt::fuzz
