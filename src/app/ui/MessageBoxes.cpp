/*
 * Shows a BoxRequest as a modal QMessageBox and reports which button ended it.
 */
#include "app/ui/MessageBoxes.h"

#include <QMessageBox>
#include <QPushButton>

namespace vt::ui {

BoxAnswer QtMessageBoxes::show(const BoxRequest& r) {
    QMessageBox box(parent_);
    box.setWindowTitle(QString::fromStdString(r.title));
    box.setText(QString::fromStdString(r.text));
    switch (r.icon) {
    case BoxIcon::None: box.setIcon(QMessageBox::NoIcon); break;
    case BoxIcon::Exclamation: box.setIcon(QMessageBox::Warning); break;
    case BoxIcon::Information: box.setIcon(QMessageBox::Information); break;
    case BoxIcon::Critical: box.setIcon(QMessageBox::Critical); break;
    case BoxIcon::Question: box.setIcon(QMessageBox::Question); break;
    }
    QPushButton* ok = box.addButton(QMessageBox::Ok);
    QPushButton* cancel = nullptr;
    if (r.buttons == BoxButtons::OkCancel) cancel = box.addButton(QMessageBox::Cancel);
    // A request for the second button as default gets Cancel only when OkCancel added one;
    // otherwise Ok is the default.
    box.setDefaultButton(r.defaultButton == 1 && cancel ? cancel : ok);
    // With Cancel present, Escape counts as a click on Cancel.
    if (cancel) box.setEscapeButton(cancel);
    box.exec();
    // Only a click on an existing Cancel button answers Cancel; every other way out answers Ok.
    return box.clickedButton() == cancel && cancel ? BoxAnswer::Cancel : BoxAnswer::Ok;
}

} // namespace vt::ui
