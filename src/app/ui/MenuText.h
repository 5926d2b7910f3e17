#pragma once
#include <QString>
#include <QStringList>

class QMenu;
class QMenuBar;

namespace vt::ui {

// The entries of a menu as a person sees them, one text per entry in view:
// the caption as written (with its & marks), "[x] " or "[ ] " before a
// checkable entry, " >" after one that opens a menu of its own, "---" for a
// separator. Pictures of menus and the menus themselves are compared so.
QStringList MenuEntries(const QMenu* menu);

// The menu that `path` names from the menu bar, "Options > MDM Device Type"
// (captions without & marks); nullptr when there is none.
QMenu* FindMenu(const QMenuBar* bar, const QString& path);

// The path of `menu` as FindMenu takes it.
QString MenuPath(const QMenu* menu);

} // namespace vt::ui
