// `cmake --install` of this build into a temporary prefix: both programs,
// the desktop entry and its launcher, the icon, the manual pages, the
// software-centre metadata and the documentation; the entry and the
// metadata pass their validators, the launcher starts the program in a
// folder of its own, and both programs answer --help and --version
// without a display.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include "app/HelpMessages.h"
#include "app/SharedState.h"

namespace {

// Runs a program; its exit code (-1 when it did not end normally), and
// its output in `out`, with the error output in `err` when given
// (otherwise merged into `out`).
int RunProgram(const QString& program, const QStringList& args, QString* out = nullptr,
        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(), QString* err = nullptr) {
    // The exit code is -1 when the process fails to start, does not finish in time, or crashes.
    // Callers use -1 to tell a missing tool apart from a tool that ran and failed.
    QProcess p;
    p.setProcessEnvironment(env);
    // Output is kept separate only when the caller asks for the error text. Otherwise the error
    // output is merged into out.
    p.setProcessChannelMode(err ? QProcess::SeparateChannels : QProcess::MergedChannels);
    p.start(program, args);
    // Waits at most 120000 ms, which is two minutes; the install and man runs get the same limit.
    if (!p.waitForFinished(120000)) return -1;
    if (out) *out = QString::fromLocal8Bit(p.readAllStandardOutput());
    if (err) *err = QString::fromLocal8Bit(p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// The environment of a machine with no display at all.
QProcessEnvironment NoDisplay() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With these removed, Qt has no display to open. A program that answers --help or --version
    // only after building its GUI would fail here.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
    return env;
}

QString ReadText(const QString& path) {
    QFile f(path);
    // An unreadable file gives an empty string, which the guide test rejects with its non-empty
    // check.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

class Install : public ::testing::Test {
protected:
    // The install runs once for the whole suite into one temporary prefix, and every test then
    // reads that tree through path().
    static void SetUpTestSuite() {
        prefix = new QTemporaryDir;
        QString out;
        const int rc = RunProgram(VT_CMAKE_COMMAND, {"--install", VT_BUILD_DIR, "--prefix", prefix->path()}, &out);
        ASSERT_EQ(rc, 0) << out.toStdString();
    }
    static void TearDownTestSuite() {
        // Deleting the QTemporaryDir removes the installed tree. Nulling the pointer means a later
        // path() call cannot reach the removed directory.
        delete prefix;
        prefix = nullptr;
    }
    // Valid only between the suite's setup and teardown, while prefix points at the temporary
    // directory.
    static QString path(const QString& relative) { return prefix->path() + "/" + relative; }
    static QTemporaryDir* prefix;
};
QTemporaryDir* Install::prefix = nullptr;

TEST_F(Install, PutsBothProgramsTheLauncherTheDesktopEntryAndTheIconInTheUsualPlaces) {
    // The launcher must be installed as an executable file, like both programs.
    for (const char* program : {"bin/velotrak", "bin/velotrak-recorder", "bin/velotrak-launch"}) {
        QFileInfo f(path(program));
        EXPECT_TRUE(f.isFile() && f.isExecutable()) << program;
    }
    for (const char* file : {"share/applications/velotrak.desktop", "share/man/man1/velotrak.1.gz",
                             "share/man/man1/velotrak-recorder.1.gz", "share/doc/velotrak/guide.md", "share/doc/velotrak/copyright",
                             "share/doc/velotrak/changelog.gz"})
        EXPECT_TRUE(QFileInfo(path(file)).isFile()) << file;
    QFile svg(path("share/icons/hicolor/scalable/apps/velotrak.svg"));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    EXPECT_TRUE(svg.readAll().contains("<svg xmlns=\"http://www.w3.org/2000/svg\""));
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString png = path(QString("share/icons/hicolor/%1x%1/apps/velotrak.png").arg(size));
        QImage image(png);
        ASSERT_FALSE(image.isNull()) << png.toStdString();
        EXPECT_EQ(image.size(), QSize(size, size));
        // The checked pixel scales with the icon. At 16 it is (8, 12) because 16*198/256 is
        // 12.375, and at 256 it is (128, 198).
        EXPECT_EQ(image.pixelColor(size / 2, size * 198 / 256), QColor(255, 0, 0)) << "the record lamp, at " << size;
    }
}

TEST_F(Install, TheDesktopEntryPassesValidationAndStartsTheInstalledLauncher) {
    const QString entry = path("share/applications/velotrak.desktop");
    QString out;
    const int rc = RunProgram("desktop-file-validate", {entry}, &out);
    // -1 from RunProgram means the validator could not be started, so the test stops instead of
    // reporting a failed validation.
    ASSERT_NE(rc, -1) << "desktop-file-validate is missing (Debian package desktop-file-utils)";
    EXPECT_EQ(rc, 0) << out.toStdString();
    // The validator prints nothing for a clean entry, so any output at all counts as a warning.
    EXPECT_TRUE(out.trimmed().isEmpty()) << "no warnings either: " << out.toStdString();

    QFile f(entry);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString text = QString::fromUtf8(f.readAll());
    // Each key is matched with newlines on both sides, so it must be a whole line. Exec must name
    // the launcher bare, with no path or arguments.
    EXPECT_TRUE(text.contains("\nExec=velotrak-launch\n"));
    EXPECT_TRUE(text.contains("\nIcon=velotrak\n"));
    EXPECT_TRUE(text.contains("\nName=Velotrak\n"));
    EXPECT_TRUE(text.contains("\nComment="));
    EXPECT_TRUE(text.contains("\nCategories=Audio;Midi;AudioVideo;\n"));
}

TEST_F(Install, TheLauncherStartsTheProgramBesideItInAFolderOfItsOwnUnderHomeMadeWhenMissing) {
    // The launcher, with a stand-in for the program that tells where it runs.
    QTemporaryDir bin, home;
    // The launcher is copied into its own folder, so the program it finds beside it is the script
    // written next, not the installed one.
    ASSERT_TRUE(QFile::copy(path("bin/velotrak-launch"), bin.path() + "/velotrak-launch"));
    QFile fake(bin.path() + "/velotrak");
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    // The script reports its working directory and its arguments. The launcher is expected to pass
    // the argument "x" through unchanged.
    fake.write("#!/bin/sh\necho \"ran in $(pwd) with $*\"\n");
    fake.close();
    // Without the owner execute bit the launcher could not start the script.
    fake.setPermissions(fake.permissions() | QFileDevice::ExeOwner);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // HOME is an empty temporary directory, so the first run must create the Velotrak folder and
    // the second must reuse it.
    env.insert("HOME", home.path());
    for (int run = 0; run < 2; ++run) {  // the second finds the folder there
        QString out;
        EXPECT_EQ(RunProgram(bin.path() + "/velotrak-launch", {"x"}, &out, env), 0) << out.toStdString();
        // canonicalPath resolves symbolic links in the temporary path, so the expected line
        // matches the resolved directory the script prints.
        EXPECT_EQ(out.trimmed(), "ran in " + QDir(home.path()).canonicalPath() + "/Velotrak with x");
    }
}

TEST_F(Install, BothProgramsAnswerHelpAndVersionWithoutADisplayAndVelotrakRefusesEveryOtherArgument) {
    const vt::SharedState texts;
    // Built from the same SharedState texts the programs print, for example ProgramVersion, then
    // ", ", then ProgramDate, then a newline.
    const QString version = QString::fromStdString(texts.ProgramVersion + ", " + texts.ProgramDate + "\n");
    struct Case {
        const char* program;
        QStringList args;
        int status;
        QString out;  // what standard output starts with
        QString err;  // what the error output starts with
    };
    const Case cases[] = {
        {"bin/velotrak", {"--version"}, 0, "Velotrak " + version, ""},
        {"bin/velotrak", {"--help"}, 0, "Usage: velotrak [--help | --version]\n", ""},
        {"bin/velotrak-recorder", {"--version"}, 0, "velotrak-recorder (Velotrak) " + version, ""},
        {"bin/velotrak-recorder", {"--help"}, 0, "Usage: velotrak-recorder ", ""},
        // Arguments the window toolkit would take are refused too, before
        // anything needs a display.
        {"bin/velotrak", {"-display", ":0"}, 2, "", "velotrak: unknown argument '-display' "},
        {"bin/velotrak", {"--version", "now"}, 2, "", "velotrak: unexpected argument 'now' "},
    };
    for (const Case& c : cases) {
        QString out, err;
        EXPECT_EQ(RunProgram(path(c.program), c.args, &out, NoDisplay(), &err), c.status)
            << c.program << " " << c.args.join(' ').toStdString() << ": " << err.toStdString();
        // Only the start of each output is compared. An empty expected prefix matches anything, so
        // the checks below add the emptiness rules.
        EXPECT_EQ(out.left(c.out.size()), c.out);
        EXPECT_EQ(err.left(c.err.size()), c.err);
        if (c.status == 0) {
            EXPECT_TRUE(err.isEmpty()) << err.toStdString();
        } else {
            EXPECT_TRUE(out.isEmpty()) << out.toStdString();
            // A refused argument must give exactly one error line, ending in a newline, and
            // nothing on standard output.
            EXPECT_EQ(err.count('\n'), 1) << "one line: " << err.toStdString();
            EXPECT_TRUE(err.endsWith('\n'));
        }
    }
}

TEST_F(Install, TheManualPagesRenderWithoutWarningsAndDescribeEveryOptionAndFile) {
    struct Page {
        const char* page;
        const char* program;  // whose --help lists the options, if it has any
        QStringList mentions;
    };
    const Page pages[] = {
        {"share/man/man1/velotrak.1.gz", "bin/velotrak",
         {"velotrak_lastcfg.txt", "velotrak_cfgdef.ini", "Velotrak_Trace.txt", "~/Velotrak", "velotrak-launch",
          "JACK_DEFAULT_SERVER", "Virtual recorder", "ALSA sequencer", "MIDI in", "MIDI out", "velotrak-recorder(1)"}},
        {"share/man/man1/velotrak-recorder.1.gz", "bin/velotrak-recorder",
         {"MMC in", "MMC out", "Velotrak Recorder", "JACK_DEFAULT_SERVER", "SIGTERM", "velotrak(1)"}},
        {"share/man/man1/velotrak-launch.1.gz", nullptr, {"~/Velotrak", "HOME", "desktop entry", "velotrak(1)"}},
    };
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A fixed locale and width make the rendering and troff's warnings the same on every machine.
    env.insert("LC_ALL", "C.UTF-8");
    env.insert("MANWIDTH", "80");
    for (const Page& p : pages) {
        // The way lintian checks a manual page: troff's warnings on the error output.
        QString troff, warnings;
        // -Z stops before formatting for display, so only the troff warnings on the error output
        // matter here. The rendered text is read in the next run.
        ASSERT_EQ(RunProgram("man", {"--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", path(p.page)}, &troff, env,
                             &warnings),
                  0)
            << "man is missing (Debian package man-db) or failed: " << warnings.toStdString();
        EXPECT_TRUE(warnings.isEmpty()) << p.page << ": " << warnings.toStdString();

        QString text, err;
        // The second run renders plain text for the mention and option checks.
        ASSERT_EQ(RunProgram("man", {"-E", "UTF-8", "-l", path(p.page)}, &text, env, &err), 0) << err.toStdString();
        // The OPTIONS section: from its heading to the next one.
        QStringList optionsSection;
        bool inOptions = false;
        for (const QString& line : text.split('\n')) {
            // A line that starts with a non-blank is a section heading, and inOptions becomes true
            // only for "OPTIONS". Indented and empty lines are collected while inside that
            // section.
            if (!line.isEmpty() && !line[0].isSpace()) inOptions = line == "OPTIONS";
            else if (inOptions) optionsSection << line;
        }
        // Collapsing whitespace lets a mention that the formatter broke across lines still match.
        text = text.simplified();
        for (const QString& m : p.mentions) EXPECT_TRUE(text.contains(m)) << p.page << " lacks " << m.toStdString();

        // Every option the program's own help lists.
        if (!p.program) continue;
        QString help;
        ASSERT_EQ(RunProgram(path(p.program), {"--help"}, &help, NoDisplay()), 0);
        // The look-behind stops a match inside a word, so "velotrak-recorder" yields no option
        // while "--version" does.
        const QRegularExpression option(R"((?<![\w-])--[a-z][a-z-]*)");
        int options = 0;
        for (const auto& m : option.globalMatch(help)) {
            ++options;
            // The option must be followed by a space or comma in the page, so "--help" is not
            // found inside a longer word such as "--helper".
            EXPECT_TRUE(text.contains(m.captured() + " ") || text.contains(m.captured() + ","))
                << p.page << " lacks " << m.captured().toStdString();
        }
        // At least two long options must be found, so an empty or garbled help text fails instead
        // of passing trivially.
        EXPECT_GE(options, 2) << help.toStdString();
        // And every option the page describes, long or short, is in the help.
        const QRegularExpression described(R"((?<![\w-])--?[a-z][a-z-]*)");
        for (const auto& m : described.globalMatch(optionsSection.join('\n')))
            EXPECT_TRUE(QRegularExpression("(?<![\\w-])" + QRegularExpression::escape(m.captured()) + "(?![\\w-])")
                            .match(help)
                            .hasMatch())
                << p.program << " --help lacks " << m.captured().toStdString();
    }
}

TEST_F(Install, TheSoftwareCentreMetadataValidatesAndNamesTheInstalledEntryProgramsAndPictures) {
    // One file, named after the component's id.
    const QStringList files = QDir(path("share/metainfo")).entryList({"*.metainfo.xml"}, QDir::Files);
    // Exactly one metadata file may be installed, and its name is checked against the id below.
    ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
    const QString file = path("share/metainfo/" + files[0]);
    QString out;
    const int rc = RunProgram("appstreamcli", {"validate", "--no-net", file}, &out);
    ASSERT_NE(rc, -1) << "appstreamcli is missing (Debian package appstream)";
    EXPECT_EQ(rc, 0) << out.toStdString();
    // Even with exit code 0, any line the validator marks "E:" or "W:" fails the test.
    for (const QString& line : out.split('\n'))
        EXPECT_FALSE(line.startsWith("E:") || line.startsWith("W:")) << line.toStdString();

    QXmlStreamReader xml(ReadText(file));
    QStringList launchables, binaries, images, versions;
    QString id;
    while (!xml.atEnd()) {
        // Only start elements are examined. readElementText reads through to the matching end tag,
        // and if several id elements appear, the last one wins.
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        const QStringView name = xml.name();
        if (name == u"id") id = xml.readElementText();
        else if (name == u"launchable") launchables << xml.readElementText();
        else if (name == u"binary") binaries << xml.readElementText();
        else if (name == u"image") images << xml.readElementText();
        else if (name == u"release") versions << xml.attributes().value("version").toString();
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(id + ".metainfo.xml", files[0]);
    // Two dots at least, as in a.b.c, where a single dot such as a.b is refused.
    EXPECT_TRUE(id.count('.') >= 2) << "a reverse domain name: " << id.toStdString();
    EXPECT_EQ(launchables, QStringList{"velotrak.desktop"});
    for (const QString& l : launchables) EXPECT_TRUE(QFileInfo(path("share/applications/" + l)).isFile());
    EXPECT_EQ(binaries, (QStringList{"velotrak", "velotrak-recorder"}));
    for (const QString& b : binaries) EXPECT_TRUE(QFileInfo(path("bin/" + b)).isExecutable()) << b.toStdString();
    // Exactly one release element may appear, and its version must be the program's own
    // ProgramVersion.
    EXPECT_EQ(versions, QStringList{QString::fromStdString(vt::SharedState().ProgramVersion)});
    // Each screenshot is one of the pictures in docs/screenshots.
    ASSERT_FALSE(images.isEmpty());
    for (const QString& url : images) {
        EXPECT_TRUE(url.startsWith("https://")) << url.toStdString();
        // Only the URL's last segment is used, so ".../shots/main.png" is looked up as main.png
        // among the installed screenshots.
        const QString picture = path("share/doc/velotrak/screenshots/" + url.section('/', -1));
        EXPECT_FALSE(QImage(picture).isNull()) << url.toStdString() << " is not among the pictures";
    }
}

// The anchor a code forge gives a heading: lower case, punctuation dropped,
// blanks made hyphens.
QString Anchor(const QString& heading) {
    // Example: "Set-up & MIDI ports" becomes "set-up--midi-ports". The '&' is dropped, and each of
    // the two spaces around it becomes a hyphen.
    QString a;
    for (const QChar c : heading.toLower())
        if (c.isLetterOrNumber() || c == '-' || c == '_') a += c;
        else if (c == ' ') a += '-';
    return a;
}

TEST_F(Install, TheGuideComesWithEveryPictureItShowsAndEveryLinkLeadsSomewhere) {
    struct Doc {
        QString file;    // the document
        QString folder;  // what its links are relative to
    };
    const Doc docs[] = {
        {path("share/doc/velotrak/guide.md"), path("share/doc/velotrak")},
        {VT_SOURCE_DIR "/README.md", VT_SOURCE_DIR},
    };
    // Any heading level counts, and with the multiline option ^ and $ match at each line.
    const QRegularExpression heading(R"(^#+ (.+)$)", QRegularExpression::MultilineOption);
    // Capture 1 is the optional "!" that marks a picture. Capture 2 is the target, which may
    // contain neither spaces nor ')'.
    const QRegularExpression link(R"((!?)\[[^\]]*\]\(([^)\s]+)\))");
    for (const Doc& d : docs) {
        const QString text = ReadText(d.file);
        ASSERT_FALSE(text.isEmpty()) << d.file.toStdString();
        QStringList anchors;
        for (const auto& m : heading.globalMatch(text)) anchors << Anchor(m.captured(1));
        int pictures = 0;
        for (const auto& m : link.globalMatch(text)) {
            const QString target = m.captured(2);
            // Web links are not followed. Only same-page anchors and local files are checked.
            if (target.startsWith("http")) continue;
            if (target.startsWith('#')) {
                EXPECT_TRUE(anchors.contains(target.mid(1))) << d.file.toStdString() << ": no heading for " << target.toStdString();
            } else if (m.captured(1) == "!") {
                ++pictures;
                EXPECT_FALSE(QImage(d.folder + "/" + target).isNull()) << d.file.toStdString() << ": " << target.toStdString();
            } else {
                EXPECT_TRUE(QFileInfo::exists(d.folder + "/" + target)) << d.file.toStdString() << ": " << target.toStdString();
            }
        }
        // Each document must show at least four pictures, counting only local image links.
        EXPECT_GE(pictures, 4) << d.file.toStdString();
    }
}

TEST_F(Install, TheCopyrightFileCarriesTheProgramsDistributionNotice) {
    // The notice's terms, up to the addresses, as the License menu shows them.
    const vt::SharedState texts;
    QStringList notice = QString::fromStdString(vt::app::LicenseNotice(texts)).split("\r\n");
    // Keeps the lines before the address heading and also drops the line just before it. The size
    // check below catches a notice that comes out nearly empty.
    notice = notice.mid(0, notice.indexOf("Questions, reports and requests for consent to:") - 1);
    ASSERT_GE(notice.size(), 4);

    // The copyright file's licence text: the indented lines after "License:",
    // a lone "." standing for an empty line.
    QStringList licence;
    bool in = false;
    for (const QString& line : ReadText(path("share/doc/velotrak/copyright")).split('\n')) {
        // The "License:" line itself starts the block, and anything after the colon on that line
        // is ignored. Indented lines follow with one leading space removed, and the first
        // unindented line ends the block.
        if (line.startsWith("License:")) in = true;
        else if (in && line.startsWith(' ')) licence << (line == " ." ? QString() : line.mid(1));
        else if (in) break;
    }
    // The licence text must match the notice's lines one for one, in order.
    EXPECT_EQ(licence, notice);
}

} // namespace
