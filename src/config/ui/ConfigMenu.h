#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "config/ConfigFiles.h"
#include "config/ConfigFormat.h"

namespace vt::ui {
class MainFrm;
class ComboBox;
class FileFrm;

// The File menu, the configuration reader and writer, and the chooser.
class ConfigMenu {
public:
    explicit ConfigMenu(MainFrm& f);
    void menuFile_Click(int16_t Index);

    // Reads and applies a configuration file. Each setting goes through the
    // same selection and check-mark handling as a user's choice. False when
    // the file is missing, empty, not a configuration file, or a line could
    // not be read; what the lines before applied stays applied.
    bool ReadConfig(const std::string& path);
    // Writes the current configuration, after confirmation when the file
    // exists. False when declined or when the file could not be written;
    // the old file is then exactly as it was.
    bool SaveConfig(const std::string& path);
    // Writes the current configuration without asking anything; false with
    // the system's reason when the file could not be written (the old file
    // is then exactly as it was).
    bool WriteConfig(const std::string& path, std::string& reason);
    // The configuration's text as a save writes it.
    std::string ConfigText() const;
    // Start-up: the file the pointer file names, else the default file.
    void ReadStartupConfig();

    // The chooser while it is open, else null.
    FileFrm* chooser() const { return fileFrm_; }
    // Closes the chooser; the next menu choice loads it afresh.
    void UnloadChooser();

    // Read from a file only to be written back.
    std::string HelpFile;
    bool Program_Debug_Mode = false;

    // Seams: a save step that fails (tests), and how File > Exit ends the
    // program once the ports are shut (by default, the application's loop).
    config::SaveFault saveFault;
    std::function<void()> EndProgram;

private:
    void apply(const config::Setting& s, const config::SettingReader& reader, bool& firstTrackLine);
    void selectPort(ComboBox* list, int16_t index, const std::optional<std::string>& name);
    config::Snapshot snapshot() const;

    MainFrm& f_;
    FileFrm* fileFrm_ = nullptr;
    // The remote control's keys of the file being read; applied once it
    // has been read to its end.
    std::optional<std::string> oscPort_, oscAllow_;
};

} // namespace vt::ui
