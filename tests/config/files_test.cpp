/*
 * Exercises the config file functions directly in a temporary folder: replacing files with
 * WriteFileAtomic and WriteTextFile, checking with MayReplace, TargetExists and FileExists,
 * deleting, and reading first lines, whole files and working-directory names. SetUp writes
 * session.ini with kOld. After each failure a test checks that these bytes are unchanged and that
 * Entries lists nothing else, so no temporary file is left. Failures come from a SaveFault
 * callback that picks the step to fail, a file size limit, a read-only folder, or file modes seen
 * by another user.
 */
#include <sys/resource.h>
#include <sys/stat.h>

#include <QDir>
#include <QTemporaryDir>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "app/RunTimeError.h"
#include "config/ConfigFiles.h"
#include "support/OtherUser.h"
#include "support/ReadOnlyFolder.h"

namespace vt::config {
namespace {

namespace fs = std::filesystem;
using test::AsOtherUser;
using test::ModeOf;

// Reads the bytes unchanged; a file that cannot be opened gives an empty string.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Sorted names of everything in the folder, hidden files included, so a stray temporary file
// always shows up.
std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class ConfigFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        target = path("session.ini");
        Put(target, kOld);
    }
    // The full path of a name inside the temporary folder.
    std::string path(const std::string& name) const { return dir.filePath(QString::fromStdString(name)).toStdString(); }

    // The original content; every failure test compares against it byte for byte.
    static constexpr const char* kOld = "[Velotrak]\r\nMDM_TrkMode=3\r\n";
    QTemporaryDir dir;
    std::string target;
};

TEST_F(ConfigFilesTest, ASaveReplacesTheFileAndKeepsItsPermissions) {
    ::chmod(target.c_str(), 0640);
    ASSERT_TRUE(WriteFileAtomic(target, "new bytes\r\n"));
    EXPECT_EQ(Slurp(target), "new bytes\r\n");
    struct stat st {};
    ::stat(target.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Entries(dir.path().toStdString()), std::vector<std::string>{"session.ini"});

    // WriteTextFile adds CR LF to the text it is given.
    ASSERT_TRUE(WriteTextFile(path("new.txt"), "name.ini"));
    EXPECT_EQ(Slurp(path("new.txt")), "name.ini\r\n");
}

TEST_F(ConfigFilesTest, AFailureAtAnyStepLeavesTheOldFileByteForByteAndNoTemporaryFile) {
    // The callback sees every step in order and fails the chosen one. reached.back() equal to that
    // step shows that no later step ran.
    for (SaveStep failing : {SaveStep::Create, SaveStep::Write, SaveStep::Flush, SaveStep::Rename}) {
        SCOPED_TRACE(static_cast<int>(failing));
        std::vector<SaveStep> reached;
        const SaveFault fault = [&](SaveStep step) {
            reached.push_back(step);
            return step == failing;
        };
        // The replacement is longer than kOld, so a partly written file could not pass the
        // comparison.
        EXPECT_FALSE(WriteFileAtomic(target, "a much longer replacement that never lands", fault));
        EXPECT_EQ(reached.back(), failing);
        EXPECT_EQ(Slurp(target), kOld);
        EXPECT_EQ(Entries(dir.path().toStdString()), std::vector<std::string>{"session.ini"});
        // WriteTextFile takes the same callback and keeps the old file too.
        EXPECT_FALSE(WriteTextFile(target, "x", fault));
        EXPECT_EQ(Slurp(target), kOld);
    }
}

TEST_F(ConfigFilesTest, AWriteTheSystemCutsShortLeavesTheOldFile) {
    // A file-size limit makes the system refuse the write part way, as a
    // full disk would.
    struct rlimit before {};
    ::getrlimit(RLIMIT_FSIZE, &before);
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // process.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    // An 8-byte limit against a 100-byte write makes the write stop partway.
    small.rlim_cur = 8;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = WriteFileAtomic(target, std::string(100, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(saved);
    EXPECT_EQ(Slurp(target), kOld);
    EXPECT_EQ(Entries(dir.path().toStdString()), std::vector<std::string>{"session.ini"});
}

TEST_F(ConfigFilesTest, AFolderThatRefusesWritesKeepsItsFilesAndSaysWhy) {
    bool saved = true;
    bool deleted = true;
    std::string reason;
    {
        // The folder refuses writes only inside this block; FileExists is checked there to show
        // the file can still be seen.
        test::ReadOnlyFolder folder(dir.path().toStdString());
        saved = WriteFileAtomic(target, "new");
        deleted = DeleteFile(target, reason);
        EXPECT_TRUE(FileExists(target));
    }
    EXPECT_FALSE(saved);
    EXPECT_FALSE(deleted);
    // DeleteFile reports the system's reason text.
    EXPECT_EQ(reason, "Permission denied");
    EXPECT_EQ(Slurp(target), kOld);
}

// A user's own folder and file; the file's mode decides.
struct ModeCase {
    // Names the test instance through PrintTo and the instantiation's name generator.
    const char* name;
    mode_t mode;
    // Expected results for the other user: writable decides MayReplace and both writes; readable
    // decides FileExists.
    bool writable;
    bool readable;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class WriteProtection : public ConfigFilesTest, public ::testing::WithParamInterface<ModeCase> {};

// TargetExists holds for every mode, even 0000, while FileExists also needs read permission.
// WriteTextFile runs last, so a writable file ends up holding "other.ini" plus CR LF, always with
// its mode unchanged.
TEST_P(WriteProtection, OnlyAFileTheUserMayWriteIsReplacedAndAnUnreadableOneIsNoNewFile) {
    const ModeCase& c = GetParam();
    AsOtherUser::Give(dir.path().toStdString(), 0700);
    AsOtherUser::Give(target, c.mode);
    bool may = false, exists = false, readable = false, saved = false, pointer = false;
    std::string reason;
    {
        AsOtherUser user;
        may = MayReplace(target, reason);
        exists = TargetExists(target);
        readable = FileExists(target);
        saved = WriteFileAtomic(target, "replaced");
        pointer = WriteTextFile(target, "other.ini");
    }
    EXPECT_EQ(may, c.writable);
    EXPECT_EQ(reason, c.writable ? "" : "Permission denied");
    EXPECT_TRUE(exists);
    EXPECT_EQ(readable, c.readable);
    EXPECT_EQ(saved, c.writable);
    EXPECT_EQ(pointer, c.writable);
    EXPECT_EQ(Slurp(target), c.writable ? "other.ini\r\n" : kOld);
    EXPECT_EQ(ModeOf(target), static_cast<int>(c.mode));
    EXPECT_EQ(Entries(dir.path().toStdString()), std::vector<std::string>{"session.ini"});
}

// clang-format off
const ModeCase kModes[] = {
    {"ReadOnly", 0444, false, true},
    {"NoAccess", 0000, false, false},
    {"ReadAndRun", 0555, false, true},
    {"WriteOnly", 0200, true, false},
    {"ReadWrite", 0644, true, true},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Modes, WriteProtection, ::testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfigFilesTest, ANewFileMayBeWrittenAndAFolderMayNot) {
    std::string reason;
    // A name that does not exist yet may be written, though TargetExists is false for it.
    EXPECT_TRUE(MayReplace(path("new.ini"), reason));
    EXPECT_FALSE(TargetExists(path("new.ini")));
    fs::create_directory(path("folder.ini"));
    EXPECT_FALSE(MayReplace(path("folder.ini"), reason));
    // A folder is refused with the system's reason and does not count as a target.
    EXPECT_EQ(reason, "Is a directory");
    EXPECT_FALSE(TargetExists(path("folder.ini")));
}

TEST_F(ConfigFilesTest, ASaveThroughALinkReplacesTheFileItPointsTo) {
    fs::create_symlink(target, path("link.ini"));
    // The link itself stays a link; the file it points to gets the new bytes.
    ASSERT_TRUE(WriteFileAtomic(path("link.ini"), "via link"));
    EXPECT_TRUE(fs::is_symlink(path("link.ini")));
    EXPECT_EQ(Slurp(target), "via link");
}

TEST_F(ConfigFilesTest, AFolderInTheWayIsNotReplaced) {
    fs::create_directory(path("folder.ini"));
    EXPECT_FALSE(FileExists(path("folder.ini")));
    EXPECT_FALSE(WriteFileAtomic(path("folder.ini"), "x"));
    EXPECT_TRUE(fs::is_directory(path("folder.ini")));
}

TEST_F(ConfigFilesTest, FileExistsAndReadFirstLine) {
    Put(path("empty.txt"), "");
    Put(path("lf.txt"), "first\nsecond\n");
    Put(path("noend.txt"), "only");
    Put(path("latin.txt"), "Caf\xE9.ini\r\n");
    // An empty name is not a file, but an empty file is.
    EXPECT_FALSE(FileExists(""));
    EXPECT_FALSE(FileExists(path("missing.ini")));
    EXPECT_TRUE(FileExists(path("empty.txt")));
    EXPECT_TRUE(FileExists(target));

    // ReadFirstLine gives an empty string for a missing file and drops the CR LF or LF ending.
    EXPECT_EQ(ReadFirstLine(path("missing.txt")), "");
    EXPECT_EQ(ReadFirstLine(path("empty.txt")), "");
    EXPECT_EQ(ReadFirstLine(target), "[Velotrak]");
    EXPECT_EQ(ReadFirstLine(path("lf.txt")), "first");
    EXPECT_EQ(ReadFirstLine(path("noend.txt")), "only");
    // The first line comes back converted to UTF-8.
    EXPECT_EQ(ReadFirstLine(path("latin.txt")), "Caf\xC3\xA9.ini");
}

TEST_F(ConfigFilesTest, ReadingAMissingFileIsFileNotFound) {
    EXPECT_EQ(ReadTextLines(target), (std::vector<std::string>{"[Velotrak]", "MDM_TrkMode=3"}));
    try {
        ReadTextLines(path("missing.ini"));
        FAIL() << "no error";
    } catch (const RunTimeError& e) {
        // A missing file is raised as RunTimeError number 53.
        EXPECT_EQ(e.number(), 53);
    }
}

TEST_F(ConfigFilesTest, NamesInTheWorkingDirectory) {
    const QString old = QDir::currentPath();
    // InWorkingDirectory reads the current directory at call time, so it is called between the two
    // setCurrent calls.
    QDir::setCurrent(dir.path());
    const std::string pointer = InWorkingDirectory(kPointerFileName);
    QDir::setCurrent(old);
    EXPECT_EQ(fs::path(pointer), fs::path(dir.path().toStdString()) / "velotrak_lastcfg.txt");
}

} // namespace
} // namespace vt::config
