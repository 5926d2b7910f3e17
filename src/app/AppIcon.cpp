/*
 * Builds the icon's shape list once and serves it both as a shared vector and as a standalone SVG
 * document. MakeShapes lists the shapes in paint order, each later one covering the earlier ones:
 * the face, the tape, each reel with its hub and windows, then the lamp's bezel and the lamp.
 * AppIconShapes keeps that list in a function-local static built on the first call, and AppIconSvg
 * walks the same list to write one element per shape.
 */
#include "app/AppIcon.h"

#include <cmath>
#include <cstdio>

namespace vt {

namespace {
constexpr uint32_t kFace = 0x282830, kBezel = 0x141418, kReel = 0xD9D9E0, kTape = 0x8C6E4B, kLamp = 0xFF0000;

std::vector<IconShape> MakeShapes() {
    std::vector<IconShape> s;
    s.push_back({IconShape::RoundedRect, 8, 8, 240, 240, 44, kFace});
    // Pushed before the reels, whose discs reach down to y 142 (96 + 46), so they paint over the
    // tape's top edge and its ends.
    s.push_back({IconShape::RoundedRect, 74, 136, 108, 7, 0, kTape});  // tape between the reels' feet
    for (double cx : {74.0, 182.0}) {
        s.push_back({IconShape::Circle, cx, 96, 0, 0, 46, kReel});
        s.push_back({IconShape::Circle, cx, 96, 0, 0, 12, kFace});   // hub
        // Three windows 120 degrees apart on a circle of radius 29; y grows downward, so -90
        // degrees is straight up: for cx 74 that window sits at (74, 67).
        for (double degrees : {-90.0, 30.0, 150.0}) {                   // the reel's three windows
            const double a = degrees * M_PI / 180.0;
            s.push_back({IconShape::Circle, cx + 29 * std::cos(a), 96 + 29 * std::sin(a), 0, 0, 10, kFace});
        }
    }
    s.push_back({IconShape::Circle, 128, 198, 0, 0, 31, kBezel});
    // The lamp is drawn over a bezel six units wider in radius, which leaves a dark ring around
    // it.
    s.push_back({IconShape::Circle, 128, 198, 0, 0, 25, kLamp});
    return s;
}
} // namespace

const std::vector<IconShape>& AppIconShapes() {
    static const std::vector<IconShape> shapes = MakeShapes();
    return shapes;
}

std::string AppIconSvg() {
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 256 256\">\n";
    // snprintf cuts a line that would not fit rather than writing past the buffer.
    char line[200];
    for (const IconShape& s : AppIconShapes()) {
        // Any kind other than Circle is written as a rect, with the shape's radius as its corner
        // radius rx.
        if (s.kind == IconShape::Circle)
            std::snprintf(line, sizeof line, "  <circle cx=\"%.2f\" cy=\"%.2f\" r=\"%.2f\" fill=\"#%06X\"/>\n", s.x, s.y,
                          s.radius, static_cast<unsigned>(s.rgb));
        else
            std::snprintf(line, sizeof line,
                          "  <rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" rx=\"%.2f\" fill=\"#%06X\"/>\n",
                          s.x, s.y, s.w, s.h, s.radius, static_cast<unsigned>(s.rgb));
        svg += line;
    }
    svg += "</svg>\n";
    return svg;
}

} // namespace vt
