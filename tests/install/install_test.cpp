// `cmake --install` of this build into a temporary prefix: both programs,
// the desktop entry and its launcher, the icon; the entry passes
// desktop-file-validate, and the launcher starts the program in a folder
// of its own.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Runs a program; its exit code, and its output in `out`.
int RunProgram(const QString& program, const QStringList& args, QString* out = nullptr,
        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(120000)) return -1;
    if (out) *out = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

class Install : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        prefix = new QTemporaryDir;
        QString out;
        const int rc = RunProgram(VT_CMAKE_COMMAND, {"--install", VT_BUILD_DIR, "--prefix", prefix->path()}, &out);
        ASSERT_EQ(rc, 0) << out.toStdString();
    }
    static void TearDownTestSuite() {
        delete prefix;
        prefix = nullptr;
    }
    static QString path(const QString& relative) { return prefix->path() + "/" + relative; }
    static QTemporaryDir* prefix;
};
QTemporaryDir* Install::prefix = nullptr;

TEST_F(Install, PutsBothProgramsTheLauncherTheDesktopEntryAndTheIconInTheUsualPlaces) {
    for (const char* program : {"bin/velotrak", "bin/velotrak-recorder", "bin/velotrak-launch"}) {
        QFileInfo f(path(program));
        EXPECT_TRUE(f.isFile() && f.isExecutable()) << program;
    }
    EXPECT_TRUE(QFileInfo(path("share/applications/velotrak.desktop")).isFile());
    QFile svg(path("share/icons/hicolor/scalable/apps/velotrak.svg"));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    EXPECT_TRUE(svg.readAll().contains("<svg xmlns=\"http://www.w3.org/2000/svg\""));
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString png = path(QString("share/icons/hicolor/%1x%1/apps/velotrak.png").arg(size));
        QImage image(png);
        ASSERT_FALSE(image.isNull()) << png.toStdString();
        EXPECT_EQ(image.size(), QSize(size, size));
        EXPECT_EQ(image.pixelColor(size / 2, size * 198 / 256), QColor(255, 0, 0)) << "the record lamp, at " << size;
    }
}

TEST_F(Install, TheDesktopEntryPassesValidationAndStartsTheInstalledLauncher) {
    const QString entry = path("share/applications/velotrak.desktop");
    QString out;
    const int rc = RunProgram("desktop-file-validate", {entry}, &out);
    ASSERT_NE(rc, -1) << "desktop-file-validate is missing (Debian package desktop-file-utils)";
    EXPECT_EQ(rc, 0) << out.toStdString();
    EXPECT_TRUE(out.trimmed().isEmpty()) << "no warnings either: " << out.toStdString();

    QFile f(entry);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains("\nExec=velotrak-launch\n"));
    EXPECT_TRUE(text.contains("\nIcon=velotrak\n"));
    EXPECT_TRUE(text.contains("\nName=Velotrak\n"));
    EXPECT_TRUE(text.contains("\nComment="));
    EXPECT_TRUE(text.contains("\nCategories=Audio;Midi;AudioVideo;\n"));
}

TEST_F(Install, TheLauncherStartsTheProgramBesideItInAFolderOfItsOwnUnderHomeMadeWhenMissing) {
    // The launcher, with a stand-in for the program that tells where it runs.
    QTemporaryDir bin, home;
    ASSERT_TRUE(QFile::copy(path("bin/velotrak-launch"), bin.path() + "/velotrak-launch"));
    QFile fake(bin.path() + "/velotrak");
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write("#!/bin/sh\necho \"ran in $(pwd) with $*\"\n");
    fake.close();
    fake.setPermissions(fake.permissions() | QFileDevice::ExeOwner);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    for (int run = 0; run < 2; ++run) {  // the second finds the folder there
        QString out;
        EXPECT_EQ(RunProgram(bin.path() + "/velotrak-launch", {"x"}, &out, env), 0) << out.toStdString();
        EXPECT_EQ(out.trimmed(), "ran in " + QDir(home.path()).canonicalPath() + "/Velotrak with x");
    }
}

} // namespace
