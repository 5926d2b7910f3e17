#include "config/ui/ConfigMenu.h"

#include <QAction>
#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <cerrno>
#include <cstring>

#include "app/ui/Controls.h"
#include "app/ui/MainFrm.h"
#include "config/ConfigText.h"
#include "config/ConfigValues.h"
#include "config/ui/FileFrm.h"
#include "control/ControllerFile.h"
#include "locate/Clamp.h"

namespace vt::ui {

using namespace config;

namespace {

// The port an entry stands for: the name kept with it where its text is
// another (the default output's "Default (…)"), otherwise its text.
QString EntryPort(const ComboBox* list, int i) {
    const QVariant port = list->itemData(i);
    return port.isValid() ? port.toString() : list->itemText(i);
}

// The entry standing for the port `name`: the one at `preferred` when it
// does (two entries stand for one port, the default output and that port),
// otherwise the first that shows the name; -1 when none does.
int FindEntry(const ComboBox* list, const std::string& name, int preferred) {
    if (name.empty()) return -1;
    const QString text = QString::fromStdString(name);
    if (preferred >= 0 && preferred < list->count() && EntryPort(list, preferred) == text) return preferred;
    return list->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
}

std::string EntryText(const ComboBox* list) {
    const int i = list->currentIndex();
    return i < 0 ? std::string() : EntryPort(list, i).toStdString();
}

} // namespace

ConfigMenu::ConfigMenu(MainFrm& f) : EndProgram([] { QCoreApplication::exit(0); }), f_(f) {}

void ConfigMenu::menuFile_Click(int16_t Index) {
    struct Mode { int16_t index; const char* tag; const char* caption; };
    static constexpr Mode kModes[] = {
        {0, "FOpen", "MMC Open Config File"},
        {1, "FSave", "MMC Save Config File"},
        {3, "FDelete", "MMC Delete Config File"},
    };
    // In a session the set-up has its one file: Save writes it without the
    // chooser (and the session disables Delete).
    if (Index == 1 && f_.nsm.active()) {
        f_.nsm.menuSave();
        return;
    }
    if (Index == 5) {
        // Exit: shut the ports down as on closing the window, then end at
        // once; nothing is saved.
        f_.Form_Unload();
        EndProgram();
        return;
    }
    for (const Mode& m : kModes) {
        if (m.index != Index) continue;
        if (!fileFrm_) {
            fileFrm_ = new FileFrm(f_, *this);
            fileFrm_->Form_Load();
        }
        fileFrm_->Tag = m.tag;
        fileFrm_->setWindowTitle(m.caption);
        fileFrm_->show();
        fileFrm_->raise();
        fileFrm_->activateWindow();
        fileFrm_->Text1->setFocus();
        // The name stands selected, so that typing replaces it.
        fileFrm_->Text1->selectAll();
    }
}

void ConfigMenu::UnloadChooser() {
    if (!fileFrm_) return;
    FileFrm* chooser = fileFrm_;
    fileFrm_ = nullptr;
    chooser->hide();
    chooser->deleteLater();  // its own handler may still be running
}

bool ConfigMenu::ReadConfig(const std::string& path) {
    const std::string& crlf = f_.st.CrLf;
    const std::string title = "[" + f_.st.ProgramTitle + "]";
    try {
        if (!FileExists(path)) return false;
        const std::vector<std::string> lines = ReadTextLines(path);
        if (lines.empty()) return false;
        if (lines.front() != title) {
            f_.MsgBox(path + crlf + " not " + f_.st.ProgramTitle + " format" + crlf + "configuration file",
                      "Read Config");
            return false;
        }
        // LOC 5 holds only what the file lists, even when it lists nothing.
        f_.locate.ClearLocateEvents();
        SettingReader reader(std::vector<std::string>(lines.begin() + 1, lines.end()));
        bool firstTrackLine = true;
        oscPort_.reset();
        oscAllow_.reset();
        while (auto setting = reader.next())
            if (setting->key) apply(*setting, reader, firstTrackLine);
        // The remote control follows the whole file: a key it lacks means
        // off, or this machine only.
        f_.remote.Configure(oscPort_, oscAllow_);
        // So do the controller's bindings: none when the file has none.
        f_.controller.Apply(control::ReadControllerLines(lines));
        return true;
    } catch (const RunTimeError& e) {
        f_.ReportError("ReadConfig Error: ", e);
    } catch (const std::exception& e) {
        f_.ReportError("ReadConfig Error: ", RunTimeError(1, e.what()));
    }
    return false;
}

void ConfigMenu::apply(const Setting& s, const SettingReader& reader, bool& firstTrackLine) {
    auto& w = f_.w;
    auto& st = f_.st;
    // The value as an integer limited to low..high; the key's index likewise.
    auto integer = [&](int16_t low, int16_t high) {
        int16_t v = ToInteger(s.value);
        return Clamp(v, low, high);
    };
    auto index = [&](int16_t high) {
        int16_t i = s.index;
        return Clamp(i, 0, high);
    };

    switch (*s.key) {
    case Key::HelpFile:
        HelpFile = s.value;
        break;
    case Key::ProgDisplayMode:
        f_.display.SetProgDisplayMode(integer(0, 3));
        break;
    case Key::MidiInDev:
        selectPort(w.InputDevCombo, ToInteger(s.value), reader.peekValue("MidiInPort"));
        break;
    case Key::MidiOutDev:
        selectPort(w.OutputDevCombo, ToInteger(s.value), reader.peekValue("MidiOutPort"));
        break;
    case Key::MidiInPort:
    case Key::MidiOutPort: {
        ComboBox* list = *s.key == Key::MidiInPort ? w.InputDevCombo : w.OutputDevCombo;
        const int entry = FindEntry(list, s.value, list->currentIndex());
        if (entry >= 0) list->selectFromCode(entry);
        break;
    }
    case Key::MidiDevID: {
        const int16_t i = index(2);
        st.MidiDevID[i] = integer(0, 127);
        w.TrkDevNumCombo[i]->selectFromCode(st.MidiDevID[i]);
        break;
    }
    case Key::MidiDevIDLock:
        f_.ports.SetMidiDevIDLock(IsTrue(s.value));
        break;
    case Key::MDM_TrkMode: {
        int16_t mode = integer(0, 3);
        f_.tracks.SetMDM_TrkMode(mode);
        break;
    }
    case Key::MDM_DevType: {
        int16_t type = integer(0, 1);
        f_.tracks.SetMDM_DevType(type);
        break;
    }
    case Key::Locate: {
        // hh:mm:ss.ff by character position; the separators are not looked
        // at. Each field is applied before the next is read.
        const int16_t i = index(3);
        struct Field { ListBox* list; int16_t high; };
        const Field fields[] = {{w.hrs[i], 23}, {w.mins[i], 59}, {w.secs[i], 59}, {w.frs[i], 29}};
        for (int k = 0; k < 4; ++k) {
            int16_t v = ToInteger(Mid(s.value, 1 + 3 * k, 2));
            fields[k].list->selectFromCode(Clamp(v, 0, fields[k].high));
        }
        break;
    }
    case Key::AutoPunchLeadTime:
        w.AutoPunchLeadTime->selectFromCode(integer(0, 29));
        break;
    case Key::Locate_Event:
        f_.locate.AddLocateEvent(QString::fromStdString(s.value));
        break;
    case Key::Track:
        // The first Track line replaces all labels.
        if (firstTrackLine) {
            for (QPushButton* track : w.Track) track->setToolTip(QString());
            firstTrackLine = false;
        }
        w.Track[index(23)]->setToolTip(QString::fromStdString(s.value));
        break;
    case Key::ScrubSensitivityNdx: {
        int16_t ndx = integer(0, 4);
        f_.hotKeys.SetScrubSensitivity(ndx);
        break;
    }
    case Key::OneTouchRecord:
        w.menuMisc[0]->setChecked(IsTrue(s.value));
        st.OneTouchRecord = IsTrue(s.value);
        break;
    case Key::AlwaysOnTop:
        w.menuMisc[1]->setChecked(IsTrue(s.value));
        f_.display.SetAlwaysOnTop(IsTrue(s.value));
        break;
    case Key::Program_Debug_Mode:
        Program_Debug_Mode = IsTrue(s.value);
        break;
    case Key::OscPort:
        oscPort_ = s.value;
        break;
    case Key::OscAllow:
        oscAllow_ = s.value;
        break;
    }
}

void ConfigMenu::selectPort(ComboBox* list, int16_t index, const std::optional<std::string>& name) {
    // With no ports at all nothing can be chosen: the selection stays none.
    if (list->count() == 0) return;
    Clamp(index, 0, static_cast<int16_t>(list->count() - 1));
    // The port's name, written right after its position, wins over it.
    const int entry = name ? FindEntry(list, *name, index) : -1;
    list->selectFromCode(entry >= 0 ? entry : index);
}

Snapshot ConfigMenu::snapshot() const {
    const auto& w = f_.w;
    const auto& st = f_.st;
    Snapshot s;
    s.title = st.ProgramTitle;
    s.version = st.ProgramVersion;
    s.helpFile = HelpFile;
    s.progDisplayMode = st.ProgDisplayMode;
    s.midiInDev = static_cast<int16_t>(w.InputDevCombo->currentIndex());
    s.midiInPort = EntryText(w.InputDevCombo);
    s.midiOutDev = static_cast<int16_t>(w.OutputDevCombo->currentIndex());
    s.midiOutPort = EntryText(w.OutputDevCombo);
    s.midiDevID = st.MidiDevID;
    s.midiDevIDLock = st.MidiDevIDLock;
    s.mdmTrkMode = st.MDM_TrkMode;
    s.mdmDevType = st.MDM_DevType;
    for (int i = 0; i < 4; ++i)
        s.locate[i] = {static_cast<int16_t>(w.hrs[i]->currentRow()), static_cast<int16_t>(w.mins[i]->currentRow()),
                       static_cast<int16_t>(w.secs[i]->currentRow()), static_cast<int16_t>(w.frs[i]->currentRow())};
    s.autoPunchLeadTime = static_cast<int16_t>(w.AutoPunchLeadTime->currentRow());
    for (int i = 0; i < 24; ++i) s.trackLabels[i] = w.Track[i]->toolTip().toStdString();
    s.scrubSensitivityNdx = st.ScrubSensitivityNdx;
    s.oneTouchRecord = w.menuMisc[0]->isChecked();
    s.alwaysOnTop = w.menuMisc[1]->isChecked();
    s.programDebugMode = Program_Debug_Mode;
    for (int i = 0; i < w.hmsf->count(); ++i) s.locateEvents.push_back(w.hmsf->itemText(i).toStdString());
    s.oscPort = f_.remote.portSetting();
    s.oscAllow = f_.remote.allowSetting();
    s.controllerLines = f_.controller.Lines();
    return s;
}

bool ConfigMenu::SaveConfig(const std::string& path) {
    const std::string& crlf = f_.st.CrLf;
    // A file this user may not write is refused before anything is asked
    // or written; one that cannot be read is still there, so it is asked
    // about like any other.
    std::string reason;
    if (path.empty() || !MayReplace(path, reason)) return false;
    if (TargetExists(path)) {
        const BoxAnswer answer =
            f_.MsgBox("You are about to update " + crlf + path + crlf + "to the current MMC configuration." + crlf +
                          crlf + "                Update,  or Cancel?",
                      "Save MMC Configuration", BoxButtons::OkCancel);
        if (answer != BoxAnswer::Ok) return false;
    }
    return WriteConfig(path, reason);
}

bool ConfigMenu::WriteConfig(const std::string& path, std::string& reason) {
    if (path.empty()) {
        reason = "no file name";
        return false;
    }
    if (!MayReplace(path, reason)) return false;
    errno = 0;
    if (WriteFileAtomic(path, ConfigText(), saveFault)) return true;
    reason = errno ? std::strerror(errno) : "the file could not be written";
    return false;
}

std::string ConfigMenu::ConfigText() const { return JoinLines(WriteLines(snapshot())); }

void ConfigMenu::ReadStartupConfig() {
    std::string name = ReadFirstLine(f_.st.LastCfgPointerFile);
    if (name.empty() || !FileExists(name)) name = InWorkingDirectory(kDefaultFileName);
    if (FileExists(name) && !ReadConfig(name))
        f_.MsgBox("Hey Davi, the config file is AFU!", "MMC Config File Error");
}

} // namespace vt::ui
