// Writes the program's icon for the install: velotrak.svg and
// velotrak-<size>.png for each size given, into the folder given.
//
// Usage: make_icons OUTDIR SIZE...
#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/AppIcon.h"
#include "app/ui/AppIcon.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_icons OUTDIR SIZE...\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::ofstream svg(dir + "/velotrak.svg", std::ios::binary);
    svg << vt::AppIconSvg();
    if (!svg) {
        std::fprintf(stderr, "make_icons: cannot write %s/velotrak.svg\n", dir.c_str());
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        const std::string path = dir + "/velotrak-" + std::to_string(size) + ".png";
        if (size <= 0 || !vt::ui::RenderAppIcon(size).save(QString::fromStdString(path), "PNG")) {
            std::fprintf(stderr, "make_icons: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
