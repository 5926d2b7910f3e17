/*
 * A modeless dialog for binding controller events to commands. A two-column table holds every
 * command in AllCommands order, and a port list sits above it. Button clicks and table
 * double-clicks go through the main window's Handle under a name. Learn passes a callback to
 * Controller::Learn, and the next event reaches learned, which binds it (possibly moving it from
 * another command) and calls Refresh. Refresh rewrites the Bound-to column and refills the port
 * list, with filling_ set so the list's change signal chooses no port. Esc cancels a pending learn
 * before it closes the window, and closing tells the controller.
 */
#include "control/ui/LearnWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include "app/ui/MainFrm.h"
#include "control/ui/Controller.h"

namespace vt::ui {

namespace {
// Converts a std::string to a QString; used for every command name, trigger text and port name
// shown here.
QString Q(const std::string& s) { return QString::fromStdString(s); }
} // namespace

// The main window is the parent, so the dialog stays over it. It is modeless and is deleted once
// closed, so nothing may keep a pointer to it after closeEvent.
LearnWindow::LearnWindow(MainFrm& f, Controller& controller) : QDialog(&f), f_(f), c_(controller) {
    setObjectName("LearnWindow");
    setWindowTitle("Controller Learn");
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose);

    auto* portLabel = new QLabel("Controller &port:", this);
    ports_ = new QComboBox(this);
    ports_->setObjectName("LearnPort");
    portLabel->setBuddy(ports_);

    // Rows are created once in AllCommands order, so a row number is also an index into
    // AllCommands; chosen and Refresh both depend on this.
    table_ = new QTableWidget(0, 2, this);
    table_->setObjectName("LearnTable");
    table_->setHorizontalHeaderLabels({"Command", "Bound to"});
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->setVisible(false);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setAccessibleName("Commands and their bindings");
    const auto& commands = control::AllCommands();
    table_->setRowCount(static_cast<int>(commands.size()));
    for (int row = 0; row < table_->rowCount(); ++row) {
        table_->setItem(row, 0, new QTableWidgetItem(Q(control::CommandName(commands[row]))));
        // The empty item exists so that Refresh can call item(row, 1)->setText without a null
        // check.
        table_->setItem(row, 1, new QTableWidgetItem);
    }
    table_->resizeColumnToContents(0);
    // Selects the first row so that Learn and Clear have a current row even before the user picks
    // one.
    table_->selectRow(0);

    anyChannel_ = new QCheckBox("&Any channel", this);
    anyChannel_->setObjectName("LearnAnyChannel");
    anyChannel_->setToolTip("Learned notes, controllers and programs answer on every channel");
    learn_ = new QPushButton("&Learn", this);
    learn_->setObjectName("LearnButton");
    clear_ = new QPushButton("&Clear", this);
    clear_->setObjectName("LearnClear");
    clearAll_ = new QPushButton("Clear A&ll", this);
    clearAll_->setObjectName("LearnClearAll");
    auto* close = new QPushButton("Cl&ose", this);
    close->setObjectName("LearnClose");
    status_ = new QLabel(this);
    status_->setObjectName("LearnStatus");
    status_->setWordWrap(true);
    // Keeps room for two lines so that a wrapped status message does not make the layout jump.
    status_->setMinimumHeight(status_->fontMetrics().height() * 2);

    auto* grid = new QGridLayout(this);
    grid->addWidget(portLabel, 0, 0);
    grid->addWidget(ports_, 0, 1, 1, 2);
    grid->addWidget(table_, 1, 0, 1, 3);
    auto* buttons = new QHBoxLayout;
    for (QWidget* b : std::initializer_list<QWidget*>{anyChannel_, learn_, clear_, clearAll_, close})
        buttons->addWidget(b);
    grid->addLayout(buttons, 2, 0, 1, 3);
    grid->addWidget(status_, 3, 0, 1, 3);
    grid->setColumnStretch(2, 1);
    resize(420, 520);

    connect(learn_, &QPushButton::clicked, this, [this] { handle("LearnButton_Click", [this] { Learn_Click(); }); });
    // Double-clicking a row starts learning for the current row, under the same handler name as
    // the Learn button.
    connect(table_, &QTableWidget::cellDoubleClicked, this,
            [this] { handle("LearnButton_Click", [this] { Learn_Click(); }); });
    connect(clear_, &QPushButton::clicked, this, [this] { handle("LearnClear_Click", [this] { Clear_Click(); }); });
    connect(clearAll_, &QPushButton::clicked, this,
            [this] { handle("LearnClearAll_Click", [this] { ClearAll_Click(); }); });
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    // clear, addItem and setCurrentIndex in Refresh all emit currentIndexChanged; filling_ keeps
    // those signals from reaching ChoosePort.
    connect(ports_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!filling_) handle("LearnPort_Click", [this, index] { PortList_Click(index); });
    });
}

// Each click runs through MainFrm::Handle with its name rather than being called directly.
void LearnWindow::handle(const char* name, const std::function<void()>& fn) { f_.Handle(name, fn); }

// The status text is also set as the accessible description, so the message reaches assistive
// technology as well as the screen.
void LearnWindow::say(const QString& text) {
    status_->setText(text);
    status_->setAccessibleDescription(text);
}

// currentRow is -1 when no row is current, and that case falls back to the first command: row -1
// gives commands[0].
control::Command LearnWindow::chosen() const {
    const auto& commands = control::AllCommands();
    const int row = table_->currentRow();
    return commands[row >= 0 && row < static_cast<int>(commands.size()) ? row : 0];
}

void LearnWindow::Refresh() {
    const auto& commands = control::AllCommands();
    for (int row = 0; row < table_->rowCount(); ++row) {
        const auto trigger = c_.bindings().triggerOf(commands[row]);
        // A command with no trigger shows an empty cell.
        table_->item(row, 1)->setText(trigger ? Q(control::TriggerText(*trigger)) : QString());
    }
    // The ports as listed now; the chosen one by name, also while it is away.
    filling_ = true;
    ports_->clear();
    // The first item carries empty data, so picking it passes an empty name to ChoosePort.
    ports_->addItem("None (connections made to Control in)", QString());
    for (const std::string& name : c_.PortNames()) ports_->addItem(Q(name), Q(name));
    const QString chosenPort = Q(c_.portName());
    // findData matches on the bare name stored as item data, not on the shown text. An index above
    // 0 means the remembered port is in the current list.
    int index = ports_->findData(chosenPort);
    // A remembered controller that is back is connected again.
    if (index > 0 && !c_.portConnected()) c_.ChoosePort(c_.portName());
    if (index < 0) {
        // The shown text gains the not-present note, but the data stays the bare name. Picking
        // this item therefore asks for the same port again.
        ports_->addItem(chosenPort + " (not present)", chosenPort);
        index = ports_->count() - 1;
    }
    ports_->setCurrentIndex(index);
    filling_ = false;
}

void LearnWindow::PortList_Click(int index) {
    // Index -1 means no item is current, and it is ignored.
    if (index < 0) return;
    c_.ChoosePort(ports_->itemData(index).toString().toStdString());
}

void LearnWindow::Learn_Click() {
    const control::Command command = chosen();
    // The command is captured at click time, so changing the row while waiting does not change
    // which command gets bound.
    c_.Learn([this, command](const control::Event& e) { learned(command, e); });
    say("Press a key, pad, pedal or button for " + Q(control::CommandName(command)) + " (Esc cancels)");
    // Learn stays disabled until learned or reject turns it back on.
    learn_->setEnabled(false);
}

void LearnWindow::learned(control::Command c, const control::Event& e) {
    learn_->setEnabled(true);
    control::Trigger trigger = control::TriggerOf(e);
    // With Any channel checked, the channel of the received event is replaced before binding.
    if (anyChannel_->isChecked()) trigger.channel = control::kAnyChannel;
    // Bind returns the command that held this trigger before, if any; the message then reports the
    // move.
    const auto moved = c_.Bind(c, trigger);
    const QString what = Q(control::TriggerText(trigger));
    if (moved)
        say(what + " moved from " + Q(control::CommandName(*moved)) + " to " + Q(control::CommandName(c)));
    else
        say(Q(control::CommandName(c)) + ": " + what);
    // Refresh redraws every row, so a trigger that moved shows up under its new command and
    // disappears from its old one.
    Refresh();
}

void LearnWindow::Clear_Click() {
    const control::Command command = chosen();
    c_.Clear(command);
    say(Q(control::CommandName(command)) + ": not bound");
    Refresh();
}

void LearnWindow::ClearAll_Click() {
    c_.ClearAll();
    say("No command is bound");
    Refresh();
}

// While a learn is pending, Esc only cancels it; a second Esc closes the window.
void LearnWindow::reject() {
    if (c_.learning()) {
        c_.CancelLearn();
        learn_->setEnabled(true);
        say("Learning cancelled");
        return;
    }
    close();
}

void LearnWindow::closeEvent(QCloseEvent* e) {
    // The controller is told before the default close handling runs.
    c_.LearnWindowClosed();
    QDialog::closeEvent(e);
}

} // namespace vt::ui
