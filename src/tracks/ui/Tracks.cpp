#include "tracks/ui/Tracks.h"

#include <QAction>
#include <QHelpEvent>
#include <QToolTip>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextDocument>

#include "app/ui/Controls.h"
#include "app/ui/MainFrm.h"
#include "tracks/TrackArm.h"

namespace vt::ui {

namespace {
constexpr int kEnter = 13;
} // namespace

void Tracks::Track_Click(int16_t Index) {
    const tracks::TrackClickEffects fx = tracks::TrackClick(f_.st, Index);
    auto& w = f_.w;
    if (fx.ready) {
        // At once: the lamp tick, while flashing, leaves disarmed buttons alone.
        SetBackColour(w.Track[Index], f_.st.TrackArmed[Index] ? RedColour() : ButtonFace());
        // A failing send is MMC_Out's to report; the flag stays toggled.
        f_.mmc.MMC_Out(fx.message);
    }
    w.MessageDisplay->setText(QString::fromStdString(fx.label));
    f_.access.Explain(fx.ready ? std::string() : fx.label);
}

void Tracks::menuMDMTrackCount_Click(int16_t Index) {
    int16_t mode = Index == 0 ? 1 : Index == 1 ? 3 : 0;
    if (mode != 0) SetMDM_TrkMode(mode);
}

void Tracks::menuMDMDeviceType_Click(int16_t Index) { SetMDM_DevType(Index); }

void Tracks::SetMDM_TrkMode(int16_t& mode) {
    auto& w = f_.w;
    for (QAction* a : w.menuMDMTrackCount) a->setChecked(false);
    if (mode == 1 || mode == 3) {
        const bool eight = mode == 1;
        w.menuMDMTrackCount[eight ? 0 : 1]->setChecked(true);
        w.TrkDevNumCombo[1]->setVisible(eight);
        w.TrkDevNumCombo[2]->setVisible(eight);
    }
    f_.st.MDM_TrkMode = mode;
}

void Tracks::SetMDM_DevType(int16_t& type) {
    auto& items = f_.w.menuMDMDeviceType;
    if (type < 0 || type >= static_cast<int16_t>(items.size())) throw RunTimeError::subscript();
    for (QAction* a : items) a->setChecked(false);
    items[static_cast<std::size_t>(type)]->setChecked(true);
    f_.st.MDM_DevType = type;
}

void Tracks::ToggleTrackLabels() {
    auto& w = f_.w;
    if (w.menuOptions[7]->isChecked()) {
        closeTrackLabels();
        return;
    }
    w.menuOptions[7]->setChecked(true);
    w.TimeCodeDisplay->setVisible(false);
    w.TrackLabels->setVisible(true);
    w.TrackLabels->setEnabled(true);
    w.TrackLabelTxt->setFocus();
}

void Tracks::closeTrackLabels() {
    auto& w = f_.w;
    w.menuOptions[7]->setChecked(false);
    w.TimeCodeDisplay->setVisible(true);
    w.TrackLabels->setVisible(false);
    w.TrackLabels->setEnabled(false);
}

void Tracks::TrkLblExit_Click() { closeTrackLabels(); }

int Tracks::chosenLabelTrack() const {
    // The number box is editable: what it shows is the choice. Text that is
    // not one of its entries chooses no track.
    const ComboBox* num = f_.w.TrackLabelNum;
    const int n = num->findText(num->currentText(), Qt::MatchExactly);
    return n >= 0 && n < static_cast<int>(f_.w.Track.size()) ? n : -1;
}

void Tracks::TrackLabelNum_Click() {
    const int n = chosenLabelTrack();
    if (n < 0) return;
    f_.w.TrackLabelTxt->setText(f_.w.Track[static_cast<std::size_t>(n)]->toolTip());
}

void Tracks::TrackLabelTxt_KeyPress(int& KeyAscii) {
    if (KeyAscii != kEnter) return;
    auto& w = f_.w;
    const int n = chosenLabelTrack();
    if (n < 0) return;  // no track chosen: nothing is stored anywhere
    w.Track[static_cast<std::size_t>(n)]->setToolTip(w.TrackLabelTxt->text());

    // A track number typed into the box chose that track; make it the
    // selection so that moving on always changes it.
    if (w.TrackLabelNum->currentIndex() != n) {
        QSignalBlocker block(w.TrackLabelNum);
        w.TrackLabelNum->setCurrentIndex(n);
    }
    const int next = n + 1 < w.TrackLabelNum->count() ? n + 1 : 0;
    w.TrackLabelNum->selectFromCode(next);  // its Click loads the next label
    const QString label = w.Track[static_cast<std::size_t>(next)]->toolTip();
    if (!label.isEmpty()) {
        // Ready to be typed over.
        w.TrackLabelTxt->setText(label);
        w.TrackLabelTxt->selectAll();
    }
}

namespace {

// The track buttons' tool tip events. Qt formats a tool tip that looks like
// markup; this one shows such a label as its characters.
class PlainToolTip : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ToolTip) return false;
        auto* button = static_cast<QWidget*>(watched);
        const QString label = button->toolTip();
        if (label.isEmpty() || !Qt::mightBeRichText(label)) return false;  // Qt shows it as it is
        const QString shown = "<p style=\"white-space:pre\">" + label.toHtmlEscaped() + "</p>";
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), shown, button, QRect(),
                           button->toolTipDuration());
        return true;
    }
};

} // namespace

void InstallPlainToolTips(MainFrm& f) {
    auto* filter = new PlainToolTip(f.w.TrackArmFrm);
    for (QPushButton* track : f.w.Track) track->installEventFilter(filter);
}

} // namespace vt::ui
