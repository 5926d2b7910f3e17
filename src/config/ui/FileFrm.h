#pragma once
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace vt::ui {
class MainFrm;
class ConfigMenu;

// The configuration chooser: the "*.ini" files of the working directory,
// a name box, OK and Cancel. Modeless; the File menu sets its mode before
// each showing, and OK carries out that mode's operation. It exists from
// the first File menu choice until it closes.
class FileFrm : public QWidget {
public:
    FileFrm(MainFrm& f, ConfigMenu& menu);

    // Set-up when the window is loaded: keep open, list the files, and put
    // the name last opened or saved into the name box.
    void Form_Load();
    // 0 Cancel, 1 OK.
    void FileOperation(int16_t Index);
    void Response_Click(int16_t Index) { FileOperation(Index); }
    void File1_Click();
    void File1_DblClick();
    void File1_KeyPress(int& KeyAscii);
    void Text1_KeyPress(int& KeyAscii);

    // The mode: "FOpen", "FSave" or "FDelete".
    QString Tag;
    bool ChooserKeepOpen = true;

    QListWidget* File1 = nullptr;
    QLineEdit* Text1 = nullptr;
    std::array<QPushButton*, 2> Response{};  // 0 "Cancel", 1 "OK"

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshFileList();
    void deleteFile(const std::string& name);

    MainFrm& f_;
    ConfigMenu& menu_;
    bool refreshing_ = false;
};

} // namespace vt::ui
