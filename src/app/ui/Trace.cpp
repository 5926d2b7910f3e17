#include "app/ui/Trace.h"

#include <QCheckBox>
#include <QDir>
#include <QSaveFile>
#include <QListWidget>
#include <QPushButton>

#include "app/ui/MainFrm.h"
#include "config/ConfigFiles.h"

namespace vt::ui {

bool Trace::debugMode() const { return !f_.w.TraceBuffer->isHidden(); }

bool Trace::option(int i) const { return f_.w.TraceOptions[i]->isChecked(); }

void Trace::DebugTrace(const std::string& MsgStr) {
    if (!debugMode() || f_.w.TraceBuffer->count() >= kMaxLines) return;
    f_.w.TraceBuffer->addItem(QString::fromStdString(MsgStr));
}

void Trace::appendDirect(const std::string& line) {
    if (debugMode()) f_.w.TraceBuffer->addItem(QString::fromStdString(line));
}

void Trace::DbgModeSetup(bool DbgMode) {
    auto& w = f_.w;
    for (QWidget* c : {static_cast<QWidget*>(w.TraceBuffer), static_cast<QWidget*>(w.TraceBufferClear),
                       static_cast<QWidget*>(w.MidiReset), static_cast<QWidget*>(w.TraceOptions[0]),
                       static_cast<QWidget*>(w.TraceOptions[1]), static_cast<QWidget*>(w.TraceOptions[2]),
                       static_cast<QWidget*>(w.TraceBufferSave)})
        c->setVisible(DbgMode);
}

void Trace::TraceBufferClear_Click() { f_.w.TraceBuffer->clear(); }

void Trace::TraceBufferSave_Click() {
    // The whole list, each line ending in CR LF, over any earlier file. The
    // text goes to a new file that replaces the old one only once it is
    // wholly written, so a save that fails (a full disk) leaves the old file.
    QByteArray text;
    for (int i = 0; i < f_.w.TraceBuffer->count(); ++i) {
        text += f_.w.TraceBuffer->item(i)->text().toUtf8();
        text += "\r\n";
    }
    const QString name = QDir::current().absoluteFilePath("Velotrak_Trace.txt");
    // The list stays as it is; the user may free the name and save again.
    auto refused = [&](const std::string& reason) {
        f_.MsgBox(QDir::toNativeSeparators(name).toStdString() + f_.st.CrLf + reason, f_.st.ProgramTitle);
    };
    // A write-protected file keeps its bytes and its mode: the new file
    // would otherwise be renamed over it.
    if (std::string reason; !config::MayReplace(name.toStdString(), reason)) {
        refused(reason);
        return;
    }
    QSaveFile file(name);
    // A folder that takes no new files but lets the old one be written:
    // write it in place rather than not at all.
    file.setDirectWriteFallback(true);
    bool ok = file.open(QIODevice::WriteOnly);
    if (ok) ok = file.write(text) == text.size();
    if (ok) ok = file.commit();
    if (!ok) {
        const QString reason = file.errorString();
        file.cancelWriting();
        refused(reason.toStdString());
    }
}

} // namespace vt::ui
