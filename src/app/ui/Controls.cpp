#include "app/ui/Controls.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace vt::ui {

ComboBox::ComboBox(QWidget* parent) : QComboBox(parent) {
    // activated: the user chose an entry, the same one or another.
    connect(this, &QComboBox::activated, this, [this](int i) { emit Click(i); });
}

void ComboBox::fill(const QStringList& items) {
    QSignalBlocker block(this);
    clear();
    addItems(items);
    setCurrentIndex(-1);  // a combo box makes its first entry current on adding
}

void ComboBox::addEntry(const QString& item) {
    QSignalBlocker block(this);
    int before = currentIndex();
    addItem(item);
    setCurrentIndex(before);
}

void ComboBox::selectFromCode(int index) {
    if (index == currentIndex()) return;
    {
        QSignalBlocker block(this);
        setCurrentIndex(index);
    }
    emit Click(index);
}

ListBox::ListBox(QWidget* parent) : QListWidget(parent) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(this, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!filling_ && row >= 0) emit Click(row);
    });
}

void ListBox::fill(const QStringList& items) {
    filling_ = true;
    {
        QSignalBlocker block(this);
        clear();
        addItems(items);
        setCurrentRow(-1);
    }
    filling_ = false;
}

void ListBox::selectFromCode(int index) {
    if (index == currentRow()) return;
    setCurrentRow(index);  // currentRowChanged raises Click
}

void ListBox::mousePressEvent(QMouseEvent* e) {
    int before = currentRow();
    QListWidgetItem* hit = itemAt(e->position().toPoint());
    QListWidget::mousePressEvent(e);
    // A click on the row already chosen changes nothing in the list, yet it
    // is a Click all the same.
    if (hit && row(hit) == before && before >= 0) emit Click(before);
}

TrackButton::TrackButton(QWidget* parent) : QPushButton(parent) { setCheckable(true); }

void TrackButton::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.state &= ~QStyle::State_On;  // armed is the lamp and the bar, not a button pressed in
    p.drawControl(QStyle::CE_PushButton, option);
    if (!isChecked()) return;
    // A bar under the number, clear of it.
    p.fillRect(QRect(5, height() - 3, width() - 10, 2), palette().color(QPalette::ButtonText));
}

QColor ButtonFace() { return QApplication::palette().color(QPalette::Button); }

void SetBackColour(QPushButton* button, const QColor& colour) {
    QPalette p = button->palette();
    if (p.color(QPalette::Button) == colour) return;
    p.setColor(QPalette::Button, colour);
    button->setPalette(p);
}

QColor BackColour(const QPushButton* button) { return button->palette().color(QPalette::Button); }

void SetFittedCaption(QLabel* label, const QString& text) {
    // The label lays the text out as it will draw it, so ask it: tighten
    // until the text takes no more lines than it has.
    const int room = label->contentsRect().width();
    label->setText(text);
    QFont font = label->font();
    for (int percent = 100; percent >= 85; --percent) {
        font.setLetterSpacing(QFont::PercentageSpacing, percent);
        label->setFont(font);
        if (!label->wordWrap() || label->heightForWidth(room) <= label->heightForWidth(QWIDGETSIZE_MAX)) break;
    }
}

namespace {
class EventHook : public QObject {
public:
    EventHook(QObject* target, std::function<bool(QEvent*)> fn) : QObject(target), fn_(std::move(fn)) {
        target->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* e) override { return fn_(e); }

private:
    std::function<bool(QEvent*)> fn_;
};
} // namespace

void OnEvents(QObject* target, std::function<bool(QEvent*)> fn) { new EventHook(target, std::move(fn)); }

int KeyAscii(const QKeyEvent* e) {
    if (e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab || e->key() == Qt::Key_Escape) return -1;
    const QString text = e->text();
    if (text.size() != 1 || text[0].unicode() > 255) return -1;
    return text[0].unicode();
}

void Place(QWidget* w, int left, int top, int width, int height) {
    w->setGeometry(Tw(left), Tw(top), Tw(width), Tw(height));
}

} // namespace vt::ui
