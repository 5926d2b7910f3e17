#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vt {

// The program's icon, drawn once as a list of shapes on a 256 x 256 grid:
// a dark tape-machine face, two tape reels with the tape between them, and
// a red record lamp. The window paints it, and the install gets it as SVG
// and PNG from the same list.
struct IconShape {
    enum Kind { RoundedRect, Circle };
    Kind kind;
    double x, y;       // rectangle: top left; circle: centre
    double w, h;       // rectangle only
    double radius;     // circle radius, or the rectangle's corner radius
    uint32_t rgb;      // 0xRRGGBB
};

constexpr int kIconGrid = 256;
const std::vector<IconShape>& AppIconShapes();
// The icon as a standalone SVG document.
std::string AppIconSvg();

} // namespace vt
