#pragma once
#include <QColor>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStringList>
#include <functional>
#include <vector>

class QKeyEvent;

namespace vt::ui {

// A combo box whose Click runs when the user chooses an entry (even the one
// already chosen) and when code selects a different entry. Filling it
// selects nothing and runs nothing.
class ComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit ComboBox(QWidget* parent = nullptr);
    // Replace the entries; no entry is selected afterwards, no Click runs.
    void fill(const QStringList& items);
    void addEntry(const QString& item);
    // Select from code: runs Click only when the selection really changes.
    void selectFromCode(int index);
signals:
    void Click(int index);
};

// A list box (here one line high, like the locate fields). Click runs when
// the user clicks an item or moves the current row with a key, and when code
// selects a different row.
class ListBox : public QListWidget {
    Q_OBJECT
public:
    explicit ListBox(QWidget* parent = nullptr);
    void fill(const QStringList& items);
    void selectFromCode(int index);
    int ListIndex() const { return currentRow(); }
signals:
    void Click(int index);
protected:
    void mousePressEvent(QMouseEvent* e) override;
private:
    bool filling_ = false;
};

// A label that raises Change whenever its caption changes, by code or not.
// It paints its caption as a plain label does, but a change repaints only
// the characters that changed (a time code display changes one or two
// digits a frame), and never the rest of the window: its size is fixed.
class ChangeLabel : public QLabel {
    Q_OBJECT
public:
    explicit ChangeLabel(QWidget* parent = nullptr);
    // Sets the caption without a Change.
    void setText(const QString& text);
    void setCaption(const QString& text);
    QString text() const { return caption_; }
signals:
    void Change();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    // Where each character of `text` is inked, as this label places it.
    std::vector<QRectF> inkOf(const QString& text) const;

    QString caption_;
    bool ownPainting_ = false;  // the caption is painted here, not by QLabel
    std::vector<QRectF> ink_;   // of the caption, while ownPainting_
};

// A track button. It is checked while its track is armed, which the click
// handler and the recorder's reports decide: a click by itself never checks
// it. Checked, it looks as before (red is the lamp's) with a bar under the
// number, so that an armed track shows without its colour.
class TrackButton : public QPushButton {
public:
    explicit TrackButton(QWidget* parent = nullptr);
protected:
    void nextCheckState() override {}
    void paintEvent(QPaintEvent* e) override;
};

// Colours of the graphical buttons: red, or the system's button face.
inline QColor RedColour() { return QColor(255, 0, 0); }
QColor ButtonFace();
void SetBackColour(QPushButton* button, const QColor& colour);
QColor BackColour(const QPushButton* button);

// Sets a multi-line caption and, where a line is wider than the label,
// tightens the letter spacing just enough (to 85 % at most) for every line
// to fit on one line of its own.
void SetFittedCaption(QLabel* label, const QString& text);

// Runs fn for every event sent to target, before target handles it; fn
// returns true to swallow the event. For the events that a control array's
// handlers take that Qt has no signal for (typed keys, losing the focus).
void OnEvents(QObject* target, std::function<bool(QEvent*)> fn);

// The character code (0..255) that a key press types, or -1 when it types
// none or a character outside that range. Enter types 13. Tab, Shift+Tab
// and Esc type none: they move the focus or close, in every control.
int KeyAscii(const QKeyEvent* e);

// Twips to pixels: 15 twips to a pixel.
constexpr int Tw(int twips) { return (twips + 7) / 15; }
void Place(QWidget* w, int left, int top, int width, int height);

} // namespace vt::ui
