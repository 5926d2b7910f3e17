#include "app/ui/Trace.h"

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>

#include "app/ui/MainFrm.h"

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

void Trace::TraceBufferClear_Click() {}

void Trace::TraceBufferSave_Click() {}

} // namespace vt::ui
