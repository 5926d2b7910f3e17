#include "config/ui/FileFrm.h"

#include <QCloseEvent>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "app/ui/Accessibility.h"
#include "app/ui/Controls.h"
#include "app/ui/MainFrm.h"
#include "config/ConfigFiles.h"

namespace vt::ui {

namespace {
constexpr int kEnter = 13;
constexpr int kEscape = 27;
} // namespace

FileFrm::FileFrm(MainFrm& f, ConfigMenu& menu) : QWidget(&f, Qt::Dialog), f_(f), menu_(menu) {
    setObjectName("FileFrm");
    setWindowTitle("MMC Configuration File");
    setFixedSize(Tw(4215), Tw(3180));

    Text1 = new QLineEdit(this);
    Text1->setObjectName("Text1");
    Place(Text1, 120, 120, 2655, 315);
    File1 = new QListWidget(this);
    File1->setObjectName("File1");
    Place(File1, 120, 555, 2655, 2505);
    const char* captions[] = {"Cancel", "OK"};
    for (int i : {1, 0}) {
        auto* b = new QPushButton(captions[i], this);
        b->setObjectName(QString("Response_%1").arg(i));
        Place(b, 2895, i == 1 ? 120 : 555, 1200, 375);
        b->setAutoDefault(false);
        Response[i] = b;
    }
    setTabOrder(Text1, File1);
    DescribeChooser(this, Text1, File1);

    for (int i = 0; i < 2; ++i)
        connect(Response[i], &QPushButton::clicked, this,
                [this, i] { f_.Handle("Response_Click", [this, i] { Response_Click(static_cast<int16_t>(i)); }); });
    // A pick by click or by the arrow keys; focus alone picks nothing.
    auto click = [this] {
        if (!refreshing_) f_.Handle("File1_Click", [this] { File1_Click(); });
    };
    connect(File1, &QListWidget::itemSelectionChanged, this, click);
    connect(File1, &QListWidget::itemClicked, this, click);
    connect(File1, &QListWidget::itemDoubleClicked, this,
            [this] { f_.Handle("File1_DblClick", [this] { File1_DblClick(); }); });
    Text1->installEventFilter(this);
    File1->installEventFilter(this);
}

void FileFrm::Form_Load() {
    ChooserKeepOpen = true;
    refreshFileList();
    // The name last used in this folder; a session's set-up owes nothing to
    // the folder's files.
    if (!f_.nsm.active()) Text1->setText(QString::fromStdString(config::ReadFirstLine(f_.st.LastCfgPointerFile)));
}

void FileFrm::refreshFileList() {
    refreshing_ = true;
    File1->clear();
    File1->addItems(QDir::current().entryList({"*.ini"}, QDir::Files, QDir::Name | QDir::IgnoreCase));
    refreshing_ = false;
}

void FileFrm::File1_Click() {
    if (QListWidgetItem* item = File1->currentItem(); item && item->isSelected()) Text1->setText(item->text());
}

void FileFrm::File1_DblClick() {
    File1_Click();
    FileOperation(1);
}

void FileFrm::File1_KeyPress(int& KeyAscii) {
    if (KeyAscii == kEscape) FileOperation(0);
}

void FileFrm::Text1_KeyPress(int& KeyAscii) {
    if (KeyAscii == kEnter) FileOperation(1);
    else if (KeyAscii == kEscape) FileOperation(0);
}

void FileFrm::FileOperation(int16_t Index) {
    using namespace config;
    const std::string title = "MMC Config File Error";
    if (Index == 0) ChooserKeepOpen = false;
    const std::string name = Text1->text().toStdString();
    // A successful Open or Save is remembered and closes the chooser; a
    // failed one is reported and leaves it open.
    auto conclude = [&](bool done, const char* failure) {
        if (!done) {
            f_.MsgBox(failure, title);
            return;
        }
        // In a session nothing is written outside the session's file, and
        // the set-up read is the session's from now on.
        if (f_.nsm.active())
            f_.nsm.setupChosen();
        else
            WriteTextFile(f_.st.LastCfgPointerFile, name, menu_.saveFault);
        ChooserKeepOpen = false;
    };
    if (Index == 1 && !name.empty()) {
        if (Tag == "FOpen") {
            if (FileExists(name)) conclude(menu_.ReadConfig(name), "Error reading config file.");
        } else if (Tag == "FSave") {
            conclude(menu_.SaveConfig(name), "Error saving config file.");
        } else if (Tag == "FDelete") {
            if (FileExists(name)) {
                if (f_.MsgBox("DELETING " + name, "MMC Config File Verification", BoxButtons::OkCancel,
                              BoxIcon::Exclamation, 1) == BoxAnswer::Ok)
                    deleteFile(name);
                Text1->clear();
            }
        }
    }
    refreshFileList();
    if (!ChooserKeepOpen) menu_.UnloadChooser();
}

void FileFrm::deleteFile(const std::string& name) {
    // A file the system will not let go (a read-only folder, a locked share)
    // is named with the system's reason; the chooser stays open.
    std::string reason;
    if (!config::DeleteFile(name, reason))
        f_.MsgBox("Cannot delete " + name + f_.st.CrLf + reason, "MMC Config File Error");
}

void FileFrm::closeEvent(QCloseEvent* e) {
    // The window's close button is Cancel.
    e->accept();
    f_.Handle("Form_Unload", [this] { FileOperation(0); });
}

bool FileFrm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    int ascii = key == Qt::Key_Return || key == Qt::Key_Enter ? kEnter : key == Qt::Key_Escape ? kEscape : 0;
    if (ascii == 0) return false;
    if (watched == Text1) {
        f_.Handle("Text1_KeyPress", [&] { Text1_KeyPress(ascii); });
        return true;
    }
    if (watched == File1 && ascii == kEscape) {
        f_.Handle("File1_KeyPress", [&] { File1_KeyPress(ascii); });
        return true;
    }
    return false;
}

} // namespace vt::ui
