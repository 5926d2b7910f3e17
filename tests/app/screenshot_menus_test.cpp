#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QMenuBar>

#include "app/ui/MenuText.h"
#include "support/WindowFixture.h"

namespace vt::test {
namespace {

class ScreenshotMenus : public WindowFixture {};

// scripts/screenshots writes, beside the pictures, the menus that they show
// open (docs/screenshots/menus.txt: picture, display mode, menu, entries);
// each must still be the program's menu as it stands in that mode at first
// start, or the picture shows a menu the program no longer has.
TEST_F(ScreenshotMenus, TheMenusInThePicturesAreTheProgramsMenus) {
    const QString folder = VT_SOURCE_DIR "/docs/screenshots/";
    QFile file(folder + "menus.txt");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << "run scripts/screenshots";
    auto& f = loadWindow();
    int compared = 0;
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n')) {
        if (line.isEmpty() || line.startsWith('#')) continue;
        const QStringList field = line.split('\t');
        ASSERT_EQ(field.size(), 4) << line.toStdString();
        const std::string picture = field[0].toStdString();
        EXPECT_TRUE(QFileInfo::exists(folder + field[0])) << picture;
        f.w.menuFeatureDisplay[field[1].toInt()]->trigger();
        const QMenu* menu = ui::FindMenu(f.menuBar(), field[2]);
        ASSERT_NE(menu, nullptr) << picture << " shows a menu the program lacks: " << field[2].toStdString();
        EXPECT_EQ(ui::MenuEntries(menu).join(" | "), field[3])
            << picture << " shows " << field[2].toStdString() << " otherwise than the program has it: "
            << "run scripts/screenshots to make the pictures anew";
        ++compared;
    }
    EXPECT_GT(compared, 0) << "menus.txt names no menu";
}

} // namespace
} // namespace vt::test
