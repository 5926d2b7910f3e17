// The configuration reader of the real window over arbitrary files: the
// fuzzer's input is the whole file. After each file the set-up is saved,
// that file read again and the set-up saved once more, and checked:
//  - no exception leaves the reader, and the only reports are its own (the
//    "ReadConfig Error: " line, the "Read Config" box of a file that is not
//    a configuration file) and, in Debug mode, the remote control's lines
//    about the settings it was given (server started or stopped, a port or
//    an OscAllow entry it ignores);
//  - a file Velotrak wrote reads back without an error or a report, except
//    the OscAllow entries the remote control ignores: the file keeps them as
//    they were typed, so they are ignored again, and the trace names exactly
//    those;
//  - saved again, it gives the same bytes: a file read, saved and read
//    again gives the same settings.
#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "FuzzWindow.h"
#include "app/ui/MainFrm.h"
#include "midi/fake/FakeBackend.h"
#include "osc/AllowList.h"

namespace {

struct World : vt::fuzz::FuzzWindow {
    using FuzzWindow::FuzzWindow;
    std::string input, saved1, saved2;  // the files, by their full names
};

World* world = nullptr;

void Put(const std::string& name, const uint8_t* data, std::size_t size) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

std::string Slurp(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool StartsWith(const std::string& line, const char* prefix) { return line.rfind(prefix, 0) == 0; }

// What the remote control traces, in Debug mode, when a file gives it its
// settings.
bool RemoteSettingsLine(const std::string& line) {
    return StartsWith(line, "OSC off: ") || StartsWith(line, "OscAllow entry ignored: ") ||
           StartsWith(line, "OSC listening on UDP port ") || StartsWith(line, "OSC stopped listening on UDP port ");
}

// Every report since the last call, as one text; the boxes and the trace
// are emptied. `ignoredEntries` gets the trace lines of OscAllow entries the
// remote control ignored; they are not in the text returned.
std::string TakeReports(bool& onlyTheReaders, std::string* ignoredEntries = nullptr) {
    auto& f = *world->frm;
    std::string all;
    onlyTheReaders = true;
    for (const auto& box : world->boxes->shown) {
        all += "box \"" + box.title + "\": " + box.text + "\n";
        if (box.text.rfind("ReadConfig Error: ", 0) != 0 && box.title != "Read Config") onlyTheReaders = false;
    }
    for (int i = 0; i < f.w.TraceBuffer->count(); ++i) {
        const std::string line = f.w.TraceBuffer->item(i)->text().toStdString();
        if (ignoredEntries && StartsWith(line, "OscAllow entry ignored: ")) {
            *ignoredEntries += line + "\n";
            continue;
        }
        all += "trace: " + line + "\n";
        if (!StartsWith(line, "ReadConfig Error: ") && !RemoteSettingsLine(line)) onlyTheReaders = false;
    }
    std::vector<vt::ui::BoxRequest>().swap(world->boxes->shown);
    f.w.TraceBuffer->clear();
    return all;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Files are read and written in a folder of the run's own, which is
    // also the working folder while the window starts (no configuration
    // there); libFuzzer's own paths stay relative to the folder it runs in.
    static QTemporaryDir dir;
    const QString runFolder = QDir::currentPath();
    if (!dir.isValid() || !QDir::setCurrent(dir.path())) {
        std::fprintf(stderr, "no working folder\n");
        std::abort();
    }
    world = new World(argc, argv, {"In A", "In B"}, {"Out A", "Out B"});
    QDir::setCurrent(runFolder);
    world->input = dir.filePath("input.ini").toStdString();
    world->saved1 = dir.filePath("saved1.ini").toStdString();
    world->saved2 = dir.filePath("saved2.ini").toStdString();
    bool unused = true;
    TakeReports(unused);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    auto& config = world->frm->config;
    const World& w = *world;
    Put(w.input, data, size);
    std::remove(w.saved1.c_str());
    std::remove(w.saved2.c_str());

    config.ReadConfig(w.input);
    bool onlyTheReaders = true;
    std::string ignored;
    std::string reports = TakeReports(onlyTheReaders, &ignored);
    FUZZ_CHECK(onlyTheReaders, "reading the file:\n" + reports + ignored);

    FUZZ_CHECK(config.SaveConfig(w.saved1), "the set-up could not be saved");
    const std::string saved = Slurp(w.saved1);
    FUZZ_CHECK(config.ReadConfig(w.saved1), "a saved file did not read back:\n" + saved);
    std::string ignoredAgain;
    reports = TakeReports(onlyTheReaders, &ignoredAgain);
    FUZZ_CHECK(reports.empty(), "reading a saved file:\n" + reports + "file:\n" + saved);
    // What the trace says of the saved OscAllow= is what it holds: the
    // entries that are not addresses, each once, in Debug mode only.
    std::vector<std::string> rejected;
    vt::osc::AllowList::Parse(world->frm->remote.allowSetting(), &rejected);
    std::string expected;
    if (world->frm->trace.debugMode())
        for (const std::string& entry : rejected) expected += "OscAllow entry ignored: " + entry + "\n";
    FUZZ_CHECK(ignoredAgain == expected,
               "reading a saved file's OscAllow=:\n" + ignoredAgain + "expected:\n" + expected + "file:\n" + saved);
    FUZZ_CHECK(config.SaveConfig(w.saved2), "the set-up could not be saved again");
    const std::string again = Slurp(w.saved2);
    FUZZ_CHECK(again == saved, "saved:\n" + saved + "read and saved again:\n" + again);
    QCoreApplication::sendPostedEvents();
    return 0;
}
