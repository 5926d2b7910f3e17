/*
 * Paints the program's icon from a list of shape descriptions, circles and rounded rectangles laid
 * out on a kIconGrid-unit square, scaled to any pixel size onto a transparent image. AppIcon
 * collects renderings at six sizes into one QIcon.
 */
#include "app/ui/AppIcon.h"

#include <QPainter>

#include "app/AppIcon.h"

namespace vt::ui {

QImage RenderAppIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Shape coordinates are in grid units, so one scale maps the grid onto size x size pixels.
    p.scale(size / double(kIconGrid), size / double(kIconGrid));
    for (const IconShape& s : AppIconShapes()) {
        p.setBrush(QColor::fromRgb(s.rgb));
        // A circle is centred at (x, y); any other shape is a rounded rectangle with its corner at
        // (x, y).
        if (s.kind == IconShape::Circle)
            p.drawEllipse(QPointF(s.x, s.y), s.radius, s.radius);
        else
            p.drawRoundedRect(QRectF(s.x, s.y, s.w, s.h), s.radius, s.radius);
    }
    return image;
}

QIcon AppIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128}) icon.addPixmap(QPixmap::fromImage(RenderAppIcon(size)));
    return icon;
}

} // namespace vt::ui
