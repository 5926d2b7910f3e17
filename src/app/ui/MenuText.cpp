/*
 * Turns menus into comparable text and finds menus by caption paths like "Options > MDM Device
 * Type". FindMenu walks such a path down from the menu bar one caption at a time through SubMenu,
 * and MenuPath climbs back up through parent menus to build the same form.
 */
#include "app/ui/MenuText.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace vt::ui {

namespace {
// Strips every & mark, so "&File" matches the path step "File".
QString Plain(QString caption) { return caption.remove('&'); }

QMenu* SubMenu(const QList<QAction*>& actions, const QString& caption) {
    // The first submenu entry whose plain caption matches wins, and later duplicates are never
    // reached.
    for (QAction* a : actions)
        if (a->menu() && Plain(a->text()) == caption) return a->menu();
    return nullptr;
}
} // namespace

QStringList MenuEntries(const QMenu* menu) {
    QStringList entries;
    for (const QAction* a : menu->actions()) {
        // Hidden entries, hidden separators among them, leave no line.
        if (!a->isVisible()) continue;
        if (a->isSeparator()) {
            entries << "---";
            continue;
        }
        QString text = a->text();
        if (a->isCheckable()) text.prepend(a->isChecked() ? "[x] " : "[ ] ");
        if (a->menu()) text += " >";
        entries << text;
    }
    return entries;
}

QMenu* FindMenu(const QMenuBar* bar, const QString& path) {
    const QStringList steps = path.split(" > ");
    QMenu* menu = SubMenu(bar->actions(), steps.front());
    // A step that matches nothing yields nullptr, and the loop stops there.
    for (qsizetype i = 1; menu && i < steps.size(); ++i) menu = SubMenu(menu->actions(), steps[i]);
    return menu;
}

QString MenuPath(const QMenu* menu) {
    QStringList steps;
    // The climb ends at the first parent that is not a QMenu, such as the menu bar, which adds no
    // step.
    for (const QMenu* m = menu; m; m = qobject_cast<const QMenu*>(m->parentWidget()))
        steps.prepend(Plain(m->title()));
    return steps.join(" > ");
}

} // namespace vt::ui
