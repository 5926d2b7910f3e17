#pragma once
#include <QIcon>
#include <QImage>

namespace vt::ui {

// The program's icon (vt::AppIconShapes) painted at size x size pixels.
QImage RenderAppIcon(int size);
// The icon at the sizes a window and a task bar use.
QIcon AppIcon();

} // namespace vt::ui
