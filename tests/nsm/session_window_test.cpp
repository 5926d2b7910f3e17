// The window in a session of the tests' own server: open, save, dirty and
// clean, the File menu; and the stop signals, in a session or not.
#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/StopSignals.h"
#include "config/ui/FileFrm.h"
#include "nsm/NsmClient.h"
#include "support/FolderFiles.h"
#include "support/NsmServer.h"
#include "support/ReadOnlyFolder.h"
#include "support/TestText.h"
#include "support/WindowFixture.h"

namespace {

namespace fs = std::filesystem;
using vt::test::NsmServer;

using vt::test::Entries;
using vt::test::ReadAll;

// Fixture for a window joined to the test's NsmServer. The session's files live in the temporary
// sessionRoot, apart from the fixture's working directory, so each test can check which of the two
// folders was written.
class SessionWindow : public vt::test::WindowFixture {
protected:
    // Derives the three names the tests check. With a root of /tmp/abc, path is
    // /tmp/abc/Velotrak.nVT and file is /tmp/abc/Velotrak.nVT.ini, the one entry the save tests
    // expect in the root.
    void SetUp() override {
        WindowFixture::SetUp();
        // A temporary directory that could not be made ends the test here, before any name is
        // built from it.
        ASSERT_TRUE(sessionRoot.isValid());
        root = sessionRoot.path().toStdString();
        path = root + "/Velotrak.nVT";
        file = path + ".ini";
    }

    // The window joined to the server's session at `path`; returns the
    // answer to open.
    std::optional<NsmServer::Received> loadInSession() {
        // Builds the JoinResult a successful join would give: a real link to the server's URL and
        // the open request for path, with the display name Song. It is attached before Form_Load,
        // so the load already sees the session.
        makeWindow();
        vt::nsm::JoinResult joined;
        std::string why;
        joined.link = vt::nsm::OpenLink(*vt::nsm::ParseUrl(server.url()), why);
        EXPECT_TRUE(joined.link) << why;
        joined.outcome = vt::nsm::JoinResult::Outcome::Opened;
        joined.open = {path, "Song", "nVT"};
        frm->nsm.Attach(std::move(joined));
        EXPECT_TRUE(frm->Form_Load());
        frm->w.Timer1->stop();
        // The load answers the open request by itself; the answer is awaited for up to 3000 ms and
        // comes back empty if none arrives.
        auto answer = server.waitForAnswer("/nsm/client/open", 3000);
        // The answer's sender is the client's address, and save() sends there; without an answer,
        // client stays zeroed.
        if (answer) client = answer->from;
        return answer;
    }
    // Asks the window to save as the server would, with no arguments, and waits up to 3000 ms for
    // the answer. loadInSession must have run first so that client is set.
    std::optional<NsmServer::Received> save() {
        server.send(client, "/nsm/client/save", {});
        return server.waitForAnswer("/nsm/client/save", 3000);
    }
    // The fixture's working folder, where the window reads velotrak_cfgdef.ini outside a session;
    // the session tests check that nothing is written there.
    std::string workingDir() const { return dir->path().toStdString(); }

    NsmServer server;
    QTemporaryDir sessionRoot;
    std::string root, path, file;
    // Zeroed until loadInSession records the address its open answer came from.
    sockaddr_in client{};
};

// A path with no .ini yet: the open is answered /reply with two strings and nothing is written in
// either folder. The title carries the name Song given in joined.open, File > Delete is off, and
// MDM_TrkMode keeps its default of 1.
TEST_F(SessionWindow, ANewPathStartsFromTheDefaultsWritesNothingAndShowsTheSessionsName) {
    auto answer = loadInSession();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->address, "/reply");
    EXPECT_EQ(answer->types, "ss");
    EXPECT_FALSE(fs::exists(file)) << "written at the first save only";
    EXPECT_TRUE(Entries(workingDir()).empty());
    EXPECT_TRUE(Entries(root).empty());
    EXPECT_TRUE(boxes->shown.empty());
    EXPECT_TRUE(frm->windowTitle().contains("Song")) << frm->windowTitle().toStdString();
    EXPECT_FALSE(frm->w.menuFile[3]->isEnabled()) << "File > Delete";
    EXPECT_EQ(frm->st.MDM_TrkMode, 1);
    EXPECT_EQ(server.count("/nsm/client/is_dirty"), 0u);
}

TEST_F(SessionWindow, AnExistingSetupIsReadAndTheLastConfigurationOfTheWorkingDirectoryIsNot) {
    // Both files use CRLF lines and the [Velotrak] section, but only the session's file may be
    // read, so Track(0) must come out Kick, not Wrong.
    std::ofstream(file, std::ios::binary) << "[Velotrak]\r\nMDM_TrkMode=3\r\nTrack(0)=Kick\r\n";
    std::ofstream(workingDir() + "/velotrak_cfgdef.ini", std::ios::binary) << "[Velotrak]\r\nTrack(0)=Wrong\r\n";
    auto answer = loadInSession();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->address, "/reply");
    EXPECT_EQ(frm->w.Track[0]->toolTip(), "Kick");
    EXPECT_EQ(frm->st.MDM_TrkMode, 3);
    EXPECT_TRUE(boxes->shown.empty());
    EXPECT_EQ(server.count("/nsm/client/is_dirty"), 0u) << "as loaded is clean";
}

TEST_F(SessionWindow, ASetupThatIsNotOursIsABadProjectAndIsNeverWrittenOver) {
    const std::string bytes = "[Other]\r\nsomething=else\r\n";
    std::ofstream(file, std::ios::binary) << bytes;
    auto answer = loadInSession();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->address, "/error");
    // integer(1) is the error reply's code: -9 for a file whose section is not [Velotrak].
    EXPECT_EQ(answer->integer(1), -9);
    // Read as a chosen file is: the reader's own box.
    ASSERT_EQ(boxes->shown.size(), 1u);
    EXPECT_EQ(boxes->shown[0].title, "Read Config");
    // The save that follows is refused with code -1, and the foreign bytes stay exactly as they
    // were.
    auto saved = save();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->address, "/error");
    EXPECT_EQ(saved->integer(1), -1);
    EXPECT_EQ(ReadAll(file), bytes);
    EXPECT_EQ(boxes->shown.size(), 1u) << "a save asks nothing";
}

TEST_F(SessionWindow, SaveWritesTheSessionsFileWithoutABoxAndDirtyAndCleanFollowTheSetup) {
    ASSERT_TRUE(loadInSession());
    // One Touch Record, as the user chooses it.
    frm->w.menuMisc[0]->trigger();
    ASSERT_TRUE(server.waitFor("/nsm/client/is_dirty", 2000));
    frm->w.Track[0]->setToolTip("Kick");
    // Three triggers in all turn One Touch Record on, off, then on again, so it ends True in the
    // saved file; the Track(0) tool tip is changed in between.
    frm->w.menuMisc[0]->trigger();
    frm->w.menuMisc[0]->trigger();
    // The 50 ms wait lets any further is_dirty reach the server. The count stays 1 because the
    // later changes happen while the window is already dirty.
    QTest::qWait(50);
    EXPECT_EQ(server.count("/nsm/client/is_dirty"), 1u) << "told once";

    auto saved = save();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->address, "/reply");
    ASSERT_TRUE(server.waitFor("/nsm/client/is_clean", 2000));
    EXPECT_TRUE(boxes->shown.empty());
    const std::string text = ReadAll(file);
    // rfind from position 0 matches only at the start, so the file must begin with the section
    // header.
    EXPECT_EQ(text.rfind("[Velotrak]\r\n", 0), 0u);
    EXPECT_NE(text.find("OneTouchRecord=True\r\n"), std::string::npos);
    EXPECT_NE(text.find("Track(0)=Kick\r\n"), std::string::npos);
    EXPECT_EQ(Entries(root), std::vector<std::string>{"Velotrak.nVT.ini"}) << "no temporary file left";
    EXPECT_TRUE(Entries(workingDir()).empty()) << "nothing outside the session's path";

    // Changed again after the save: dirty again.
    frm->w.menuMisc[0]->trigger();
    // After is_clean, the next change sends is_dirty again, so the flag follows each save.
    ASSERT_TRUE(server.waitFor("/nsm/client/is_dirty", 2000));
}

TEST_F(SessionWindow, ARefusedWriteIsAnErrorWithTheReasonAndTheOldFileStaysWhole) {
    ASSERT_TRUE(loadInSession());
    ASSERT_TRUE(save());
    ASSERT_TRUE(server.waitFor("/nsm/client/is_clean", 2000));
    const std::string before = ReadAll(file);
    frm->w.menuMisc[0]->trigger();
    std::optional<NsmServer::Received> answer;
    {
        // ReadOnlyFolder makes root read-only only for this block; leaving the block restores it
        // before the checks and the second save.
        vt::test::ReadOnlyFolder readOnly(root);
        answer = save();
    }
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->address, "/error");
    // The error carries the path, the code -1 and a non-empty reason, as the types sis show.
    EXPECT_EQ(answer->types, "sis");
    EXPECT_EQ(answer->integer(1), -1);
    EXPECT_FALSE(answer->text(2).empty());
    EXPECT_EQ(ReadAll(file), before);
    // Only the first save's is_clean was sent; the refused save leaves the window dirty and the
    // file as before.
    EXPECT_EQ(server.count("/nsm/client/is_clean"), 1u) << "still dirty";
    EXPECT_TRUE(boxes->shown.empty());
    // Writable again: the save goes through.
    auto again = save();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->address, "/reply");
}

TEST_F(SessionWindow, FileSaveWritesTheSessionsFileAndFileOpenReadsAChosenSetupIntoTheSession) {
    ASSERT_TRUE(loadInSession());
    frm->w.menuFile[1]->trigger();  // File > Save
    // In a session, File > Save writes straight to the session's file, so no chooser exists
    // afterwards.
    EXPECT_EQ(frm->config.chooser(), nullptr) << "no chooser";
    EXPECT_TRUE(boxes->shown.empty());
    ASSERT_TRUE(fs::exists(file));
    ASSERT_TRUE(server.waitFor("/nsm/client/is_clean", 2000));

    std::ofstream(workingDir() + "/band.ini", std::ios::binary) << "[Velotrak]\r\nTrack(0)=Bass\r\n";
    // A pointer file naming elsewhere.ini is planted to show that in a session the chooser does
    // not take its name from the working folder.
    std::ofstream(workingDir() + "/velotrak_lastcfg.txt", std::ios::binary) << "elsewhere.ini\r\n";
    frm->w.menuFile[0]->trigger();  // File > Open
    ASSERT_NE(frm->config.chooser(), nullptr);
    EXPECT_TRUE(frm->config.chooser()->Text1->text().isEmpty()) << "the folder's last name is not the session's";
    frm->config.chooser()->Text1->setText("band.ini");
    // FileOperation(1) runs through frm->Handle as the Response_Click handler; it reads band.ini
    // into the window without touching the session's file.
    frm->Handle("Response_Click", [&] { frm->config.chooser()->FileOperation(1); });
    EXPECT_EQ(frm->w.Track[0]->toolTip(), "Bass");
    EXPECT_EQ(ReadAll(workingDir() + "/velotrak_lastcfg.txt"), "elsewhere.ini\r\n") << "no pointer file written in a session";
    ASSERT_TRUE(server.waitFor("/nsm/client/is_dirty", 2000));
    // The read only marks the window dirty; the session's file gets Bass at the next save, as the
    // last check shows.
    EXPECT_EQ(ReadAll(file).find("Bass"), std::string::npos) << "written at the next save";
    ASSERT_TRUE(save());
    EXPECT_NE(ReadAll(file).find("Track(0)=Bass\r\n"), std::string::npos);
}

TEST_F(SessionWindow, ASaveWhileABoxIsOpenWaitsForTheBoxAndIsThenAnswered) {
    ASSERT_TRUE(loadInSession());
    // Starts true so the test fails if whileOpen is never called.
    bool answeredWhileOpen = true;
    // Runs while the box is up: a save request arrives then and is given 100 ms.
    boxes->whileOpen = [&](const vt::ui::BoxRequest&) {
        server.send(client, "/nsm/client/save", {});
        QTest::qWait(100);
        // The open's answer is already one /reply, so a count above one would mean the save was
        // answered while the box was open.
        answeredWhileOpen = server.count("/reply") > 1;
    };
    frm->Handle("menuHelp_Click", [&] { frm->MsgBox("Busy", "Velotrak"); });
    EXPECT_FALSE(answeredWhileOpen) << "one handler at a time";
    // Once the box is closed, the waiting save is answered.
    auto answer = server.waitForAnswer("/nsm/client/save", 3000);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->address, "/reply");
}

TEST_F(SessionWindow, SigtermInTheMiddleOfASaveLetsTheSaveFinishThenEnds) {
    ASSERT_TRUE(vt::app::StopSignals::Install());
    // Takes every pending stop signal, so one raised by an earlier test cannot end this one.
    while (vt::app::StopSignals::Take()) {
    }
    ASSERT_TRUE(loadInSession());
    frm->WatchStopSignals();
    int ended = 0, abandoned = 0;
    frm->config.EndProgram = [&] { ++ended; };
    frm->AbandonProgram = [&] { ++abandoned; };
    frm->w.menuMisc[0]->trigger();
    // The hook raises SIGTERM at the Write step and returns false. The save is still answered
    // /reply and written whole, so false lets the step go on.
    frm->config.saveFault = [](vt::config::SaveStep step) {
        if (step == vt::config::SaveStep::Write) ::raise(SIGTERM);
        return false;
    };
    auto answer = save();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->address, "/reply");
    // The program is ended once, after the save, through EndProgram and not through
    // AbandonProgram.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended == 1; }, 2000));
    EXPECT_EQ(abandoned, 0);
    EXPECT_NE(ReadAll(file).find("OneTouchRecord=True\r\n"), std::string::npos) << "the save whole";
    // Only the session's file is left in root, so the save left no other entry behind.
    EXPECT_EQ(Entries(root), std::vector<std::string>{"Velotrak.nVT.ini"});
}

TEST_F(SessionWindow, OutsideASessionTheReasonIsATraceLineInDebugModeAndTheWorkingFolderSetupIsRead) {
    std::ofstream(workingDir() + "/velotrak_cfgdef.ini", std::ios::binary) << "[Velotrak]\r\nProgDisplayMode=3\r\n";
    makeWindow();
    vt::nsm::JoinResult joined;
    // A JoinResult with no link and only the trace line, as when no server answered.
    joined.trace = {"NSM server at osc.udp://127.0.0.1:1/ did not answer within 3 s: not in a session"};
    frm->nsm.Attach(std::move(joined));
    ASSERT_TRUE(frm->Form_Load());
    EXPECT_FALSE(frm->nsm.active());
    EXPECT_EQ(frm->st.ProgDisplayMode, 3) << "the working folder's default set-up, as without NSM_URL";
    EXPECT_TRUE(vt::test::Lines(frm->w.TraceBuffer).contains(
        "NSM server at osc.udp://127.0.0.1:1/ did not answer within 3 s: not in a session"));
    // Without a session, the title is the bare program name and File > Delete is enabled.
    EXPECT_EQ(frm->windowTitle(), "Velotrak");
    EXPECT_TRUE(frm->w.menuFile[3]->isEnabled());
}

// The stop signals reach the window through the self-pipe.
class StopSignalWindow : public vt::test::WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        // Installs the handlers for every test; start() still drains old signals each time it
        // runs.
        ASSERT_TRUE(vt::app::StopSignals::Install());
    }
    // A loaded window, its input port running, watching the signals.
    void start() {
        // start() can run several times in one test, so each call takes pending signals and resets
        // the counters.
        while (vt::app::StopSignals::Take()) {
        }
        ended = abandoned = 0;
        loadWindow();
        frm->w.Timer1->stop();
        // WatchStopSignals comes after the load, and the two program-ending hooks are replaced by
        // counters.
        frm->WatchStopSignals();
        frm->config.EndProgram = [this] { ++ended; };
        frm->AbandonProgram = [this] { ++abandoned; };
        // The input port must be running for the tests to see the signals close it.
        ASSERT_EQ(frm->MIDIInput1->PortState(), vt::midi::Started);
    }
    int ended = 0, abandoned = 0;
};

TEST_F(StopSignalWindow, TermIntAndHupShutThePortsAndEndTheEventLoopAsClosingTheWindowDoes) {
    // Each signal gets a fresh window from start(); frm.reset() below destroys the previous one
    // first.
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        // Names the signal in any failure message from this pass.
        SCOPED_TRACE(vt::app::StopSignals::Name(signal));
        start();
        ::raise(signal);
        EXPECT_TRUE(QTest::qWaitFor([&] { return ended == 1; }, 2000));
        EXPECT_EQ(abandoned, 0);
        EXPECT_EQ(frm->MIDIInput1->PortState(), vt::midi::Closed);
        EXPECT_TRUE(frm->stoppedBySignal());
        frm.reset();
    }
}

TEST_F(StopSignalWindow, WithABoxOpenTheProgramIsLeftAtOnceThePortsShutFirst) {
    start();
    // The signal is raised from inside the About box: AbandonProgram must run and the input port
    // must be closed before the box returns.
    boxes->whileOpen = [&](const vt::ui::BoxRequest&) {
        ::raise(SIGTERM);
        EXPECT_TRUE(QTest::qWaitFor([&] { return abandoned > 0; }, 2000));
        EXPECT_EQ(frm->MIDIInput1->PortState(), vt::midi::Closed);
    };
    frm->w.menuHelp[8]->trigger();  // About: a box
    ASSERT_EQ(boxes->shown.size(), 1u);
    // After the box, the program was abandoned once and never ended the normal way.
    EXPECT_EQ(abandoned, 1);
    EXPECT_EQ(ended, 0);
}

} // namespace
