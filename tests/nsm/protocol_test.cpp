// The session protocol's plain parts: the server's address, the messages
// taken, the path rules, the dirty and clean notices, and joining a session
// against the tests' own server.
#include <gtest/gtest.h>
#include <lo/lo_lowlevel.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "nsm/NsmClient.h"
#include "support/NsmServer.h"

namespace {

using namespace vt::nsm;
using vt::test::NsmServer;

// ParseUrl takes only osc.udp with a host and a port from 1 to 65535. A trailing slash is allowed
// but nothing may follow it. An IPv6 host must be in brackets and comes back without them.
TEST(NsmUrl, TakesOscUdpHostAndPortAndRefusesEverythingElse) {
    struct Case {
        const char* url;
        std::optional<ServerUrl> expected;
    };
    // Each refused case breaks one rule: empty input, wrong scheme, no port or an empty one, empty
    // host, port 0 or 65536, non-digits or a sign in the port, text after the slash, unbracketed
    // IPv6, no colon after the bracket, or a space in the host.
    const Case cases[] = {
        {"osc.udp://127.0.0.1:18445/", ServerUrl{"127.0.0.1", 18445}},
        {"osc.udp://studio-pc:1/", ServerUrl{"studio-pc", 1}},
        {"osc.udp://localhost:65535", ServerUrl{"localhost", 65535}},
        {"osc.udp://[::1]:9000/", ServerUrl{"::1", 9000}},
        {"", std::nullopt},
        {"garbage", std::nullopt},
        {"osc.tcp://127.0.0.1:18445/", std::nullopt},
        {"osc.udp://127.0.0.1/", std::nullopt},
        {"osc.udp://127.0.0.1:/", std::nullopt},
        {"osc.udp://:18445/", std::nullopt},
        {"osc.udp://127.0.0.1:0/", std::nullopt},
        {"osc.udp://127.0.0.1:65536/", std::nullopt},
        {"osc.udp://127.0.0.1:18a45/", std::nullopt},
        {"osc.udp://127.0.0.1:-1/", std::nullopt},
        {"osc.udp://127.0.0.1:18445/extra", std::nullopt},
        {"osc.udp://::1:9000/", std::nullopt},
        {"osc.udp://[::1]9000/", std::nullopt},
        {"osc.udp://bad host:9000/", std::nullopt},
    };
    // The URL is streamed into each failure so it names the case.
    for (const Case& c : cases) EXPECT_EQ(ParseUrl(c.url), c.expected) << c.url;
}

// The bytes of a message as liblo writes it, with any argument types.
std::vector<uint8_t> Bytes(const char* address, const char* types, ...) {
    // Arguments are added in the order of types, so each va_arg type must match what the caller
    // passed. Floats are read as double because variadic calls promote them.
    lo_message m = lo_message_new();
    va_list ap;
    va_start(ap, types);
    for (const char* t = types; *t; ++t) {
        if (*t == 's') lo_message_add_string(m, va_arg(ap, const char*));
        if (*t == 'i') lo_message_add_int32(m, va_arg(ap, int32_t));
        if (*t == 'f') lo_message_add_float(m, static_cast<float>(va_arg(ap, double)));
    }
    va_end(ap);
    std::size_t size = 0;
    // With a null buffer, lo_message_serialise returns a new allocation. Its bytes are copied out,
    // then it is freed along with the message.
    void* data = lo_message_serialise(m, address, nullptr, &size);
    std::vector<uint8_t> out(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    std::free(data);
    lo_message_free(m);
    return out;
}

// Decode sorts a datagram by its address, and for /reply and /error also by the first argument,
// the question being answered. Only then does it check the argument types.
TEST(NsmMessages, TheServersMessagesAreTakenByAddressAndShapeAndAnythingMisshapenIsRefused) {
    using K = Incoming::Kind;
    struct Case {
        std::vector<uint8_t> bytes;
        K kind;
        std::vector<std::string> texts;
        int32_t code;
    };
    const std::string announce = "/nsm/server/announce";
    // An announce reply needs three strings after the question, and extra ones are dropped. An
    // error needs an int32 code, so "-4" given as text is refused. A reply to any other question
    // is Other, not Malformed.
    const Case cases[] = {
        {Bytes("/reply", "ssss", announce.c_str(), "hi", "nsmd", ":server-control:"), K::AnnounceReply,
         {"hi", "nsmd", ":server-control:"}, 0},
        // A server may say more than it must.
        {Bytes("/reply", "sssss", announce.c_str(), "hi", "nsmd", ":x:", "more"), K::AnnounceReply, {"hi", "nsmd", ":x:"}, 0},
        {Bytes("/reply", "sss", announce.c_str(), "hi", "nsmd"), K::Malformed, {}, 0},
        {Bytes("/error", "sis", announce.c_str(), -4, "incompatible"), K::AnnounceError, {"incompatible"}, -4},
        {Bytes("/error", "sss", announce.c_str(), "-4", "incompatible"), K::Malformed, {}, 0},
        {Bytes("/nsm/client/open", "sss", "/s/Song/Velotrak.nA", "Song", "nA"), K::Open,
         {"/s/Song/Velotrak.nA", "Song", "nA"}, 0},
        {Bytes("/nsm/client/open", "ss", "/s/Song/Velotrak.nA", "Song"), K::Malformed, {}, 0},
        {Bytes("/nsm/client/open", "ssi", "/s/Song/Velotrak.nA", "Song", 3), K::Malformed, {}, 0},
        {Bytes("/nsm/client/open", "ssf", "/s/Song/Velotrak.nA", "Song", 1.0), K::Malformed, {}, 0},
        {Bytes("/nsm/client/save", ""), K::Save, {}, 0},
        {Bytes("/nsm/client/save", "i", 1), K::Malformed, {}, 0},
        {Bytes("/nsm/client/session_is_loaded", ""), K::SessionIsLoaded, {}, 0},
        // Answers to other questions, and what the protocol does not name.
        {Bytes("/reply", "ss", "/nsm/client/progress", "ok"), K::Other, {}, 0},
        {Bytes("/nsm/client/show_optional_gui", ""), K::Other, {}, 0},
        {Bytes("/other", "f", 2.0), K::Other, {}, 0},
        {std::vector<uint8_t>{'/', 'n', 's', 'm'}, K::Malformed, {}, 0},
        {std::vector<uint8_t>{1, 2, 3}, K::Malformed, {}, 0},
        {std::vector<uint8_t>{}, K::Malformed, {}, 0},
    };
    for (const Case& c : cases) {
        const Incoming in = Decode(c.bytes.data(), c.bytes.size());
        // The raw bytes are streamed as text so a failure shows which message it was.
        EXPECT_EQ(in.kind, c.kind) << std::string(c.bytes.begin(), c.bytes.end());
        // Only kind is checked for Malformed and Other; texts and code are compared for the kinds
        // that carry them.
        if (c.kind != K::Malformed && c.kind != K::Other) {
            EXPECT_EQ(in.texts, c.texts);
            EXPECT_EQ(in.code, c.code);
        }
    }
}

// Each built message goes through vt::osc::Encode and back through liblo's reader, so the address
// and the type tags are checked against a second reading of the wire format.
TEST(NsmMessages, WhatWeSendComesOutAsTheProtocolWritesIt) {
    // Built, encoded, and read back by the tests' own reading of the wire.
    struct Case {
        Message m;
        std::string address, types;
    };
    const Case cases[] = {
        {Announce("/usr/bin/velotrak", 4242), "/nsm/server/announce", "sssiii"},
        {Reply(kOpen, "done"), "/reply", "ss"},
        {Error(kSave, kErrGeneral, "disk full"), "/error", "sis"},
        {IsDirty(), "/nsm/client/is_dirty", ""},
        {IsClean(), "/nsm/client/is_clean", ""},
    };
    for (const Case& c : cases) {
        const auto bytes = vt::osc::Encode(c.m);
        int error = 0;
        lo_message m = lo_message_deserialise(const_cast<uint8_t*>(bytes.data()), bytes.size(), &error);
        ASSERT_NE(m, nullptr);
        // An OSC message begins with its address as a zero-ended string, so reading from the first
        // byte gives it.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data())), c.address);
        EXPECT_EQ(std::string(lo_message_get_types(m)), c.types);
        lo_message_free(m);
    }
    const Message a = Announce("/usr/bin/velotrak", 4242);
    // Announce fixes the name, the capability text and the two 1s, and takes only the program path
    // and the process id from the caller.
    EXPECT_EQ(a.args, (std::vector<Arg>{std::string("Velotrak"), std::string(":dirty:"),
                                        std::string("/usr/bin/velotrak"), 1, 1, 4242}));
}

// SetupFile adds .ini, and PlanOpen decides on that file: Read when it exists, Fresh when it does
// not but its folder does, Refuse otherwise.
TEST(NsmPaths, OpenReadsAnExistingSetupStartsAFreshOneAndRefusesWhatCannotBeASetupFile) {
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    std::ofstream(root + "/Old.ini") << "[Velotrak]\r\n";
    // A folder with a setup file's name exists but is not a file, so it is refused with
    // kErrBadProject, not kErrCreateFailed.
    std::filesystem::create_directory(root + "/Folder.ini");
    EXPECT_EQ(SetupFile(root + "/Song"), root + "/Song.ini");

    EXPECT_EQ(PlanOpen(root + "/Old").what, OpenPlan::What::Read);
    EXPECT_EQ(PlanOpen(root + "/New").what, OpenPlan::What::Fresh);
    // The parent folder does not exist, so a fresh file could not be made; the plan refuses with
    // kErrCreateFailed.
    const OpenPlan missing = PlanOpen(root + "/nowhere/Song");
    EXPECT_EQ(missing.what, OpenPlan::What::Refuse);
    EXPECT_EQ(missing.code, kErrCreateFailed);
    EXPECT_FALSE(std::filesystem::exists(root + "/nowhere")) << "nothing is created at open";
    const OpenPlan folder = PlanOpen(root + "/Folder");
    EXPECT_EQ(folder.what, OpenPlan::What::Refuse);
    EXPECT_EQ(folder.code, kErrBadProject);
    // An empty path is refused as a bad project.
    EXPECT_EQ(PlanOpen("").code, kErrBadProject);
}

// A link that keeps what is sent.
class RecordingLink : public Link {
public:
    // Every send succeeds and is kept in order for the test to read.
    bool Send(const Message& m) override {
        sent.push_back(m);
        return true;
    }
    // Never yields a message and never reports the link as gone.
    std::optional<Incoming> Receive(bool& gone) override {
        gone = false;
        return std::nullopt;
    }
    // Returns -1, so there is no descriptor for a caller to poll.
    int Fd() const override { return -1; }
    std::vector<Message> sent;
};

TEST(NsmSession, DirtyGoesOnceWhenTheSetupFirstDiffersAndCleanAfterEachSave) {
    auto owned = std::make_unique<RecordingLink>();
    RecordingLink& link = *owned;
    // The Session owns the link, and the reference taken before the move stays valid while s
    // lives.
    Session s(std::move(owned), OpenRequest{"/s/Song/V", "Song", "nA"});
    // addresses returns what was sent since its last call and clears the record, so each check
    // sees only the latest notices.
    auto addresses = [&] {
        std::vector<std::string> out;
        for (const auto& m : link.sent) out.push_back(m.address);
        link.sent.clear();
        return out;
    };
    // Loaded makes A the baseline, and each Check compares the current setup with it.
    s.Loaded("A");
    s.Check("A");
    EXPECT_TRUE(addresses().empty()) << "nothing changed";
    s.Check("B");
    // Dirty is sent once, when B first differs; C differing again sends nothing more.
    s.Check("C");
    EXPECT_EQ(addresses(), std::vector<std::string>{"/nsm/client/is_dirty"});
    EXPECT_TRUE(s.dirty());
    s.Saved("C");
    EXPECT_EQ(addresses(), std::vector<std::string>{"/nsm/client/is_clean"});
    EXPECT_FALSE(s.dirty());
    // Saved(C) made C the baseline, so C is clean and D is the next first difference.
    s.Check("C");
    EXPECT_TRUE(addresses().empty());
    s.Check("D");
    EXPECT_EQ(addresses(), std::vector<std::string>{"/nsm/client/is_dirty"});
}

TEST(NsmSession, SaveIsForTheWindowAndASecondOpenIsRefusedAsSessionsChangeOnlyByARestart) {
    auto owned = std::make_unique<RecordingLink>();
    RecordingLink& link = *owned;
    Session s(std::move(owned), OpenRequest{"/s/Song/V", "Song", "nA"});
    std::string line;
    Incoming save;
    save.kind = Incoming::Kind::Save;
    // Save is handed back to the caller as an action, and Session sends nothing itself, as the
    // empty link shows.
    EXPECT_EQ(s.Take(save, line), Session::Action::Save);
    Incoming loaded;
    loaded.kind = Incoming::Kind::SessionIsLoaded;
    EXPECT_EQ(s.Take(loaded, line), Session::Action::None);
    EXPECT_TRUE(link.sent.empty());
    Incoming open;
    open.kind = Incoming::Kind::Open;
    open.texts = {"/s/Other/V", "Other", "nB"};
    // A second open is answered with /error for kOpen and kErrGeneral, and the caller is told to
    // trace it. The held open request does not change.
    EXPECT_EQ(s.Take(open, line), Session::Action::Trace);
    ASSERT_EQ(link.sent.size(), 1u);
    EXPECT_EQ(link.sent[0].address, "/error");
    EXPECT_EQ(link.sent[0].args[0], Arg(std::string(kOpen)));
    EXPECT_EQ(link.sent[0].args[1], Arg(kErrGeneral));
    EXPECT_EQ(s.open().clientId, "nA") << "the session stays the first";
}

// Joins in a thread of its own while the test plays the server.
std::future<JoinResult> JoinAsync(const std::string& url, JoinOptions options = {}) {
    // url and options are copied into the task, and std::launch::async gives it a thread of its
    // own, so the test can play the server meanwhile.
    return std::async(std::launch::async, [url, options] {
        return Join(url.c_str(), "/opt/bin/velotrak", 4242, options);
    });
}

TEST(NsmJoin, AnnouncesWaitsForTheAnswerThenForOpenAndKeepsTheSocketForTheSession) {
    NsmServer server;
    auto joining = JoinAsync(server.url());
    auto announce = server.waitFor("/nsm/server/announce", 5000);
    ASSERT_TRUE(announce);
    EXPECT_EQ(announce->types, "sssiii");
    EXPECT_EQ(announce->text(0), "Velotrak");
    EXPECT_EQ(announce->text(1), ":dirty:");
    EXPECT_EQ(announce->text(2), "/opt/bin/velotrak");
    EXPECT_EQ(announce->integer(3), 1);
    EXPECT_EQ(announce->integer(4), 1);
    EXPECT_EQ(announce->integer(5), 4242);
    // Only the server's own address is heard: another socket's open is not.
    NsmServer stranger;
    // The stranger's socket sends an open to the joining client, and the result below must show
    // the real server's open instead.
    stranger.open(*announce, "/tmp/evil", "Evil", "nEvil");
    server.replyAnnounce(*announce);
    server.open(*announce, "/s/Song/Velotrak.nA", "Song", "nA");
    JoinResult r = joining.get();
    ASSERT_EQ(r.outcome, JoinResult::Outcome::Opened);
    EXPECT_EQ(r.open.path, "/s/Song/Velotrak.nA");
    EXPECT_EQ(r.open.sessionName, "Song");
    EXPECT_EQ(r.open.clientId, "nA");
    EXPECT_EQ(r.serverName, "Test NSM");
    ASSERT_TRUE(r.link);
    // The same socket carries the rest of the session.
    r.link->Send(IsDirty());
    auto dirty = server.waitFor("/nsm/client/is_dirty", 2000);
    ASSERT_TRUE(dirty);
    // A matching source port shows that the session link reuses the socket that announced.
    EXPECT_EQ(dirty->from.sin_port, announce->from.sin_port);
}

TEST(NsmJoin, ARefusalASilentServerNoServerAndAMalformedUrlLeaveUsOutsideWithAReason) {
    JoinOptions quick;
    // answerWait bounds the wait for the announce answer, and 300 ms keeps the silent case short.
    quick.answerWait = std::chrono::milliseconds(300);
    {
        NsmServer server;
        auto joining = JoinAsync(server.url(), quick);
        auto announce = server.waitFor("/nsm/server/announce", 5000);
        ASSERT_TRUE(announce);
        // An /error naming the announce, with a code and a reason, is a refusal. The reason ends
        // up in the last trace line.
        server.send(announce->from, "/error", {std::string("/nsm/server/announce"), -4, std::string("too old")});
        const JoinResult r = joining.get();
        EXPECT_EQ(r.outcome, JoinResult::Outcome::Outside);
        ASSERT_FALSE(r.trace.empty());
        EXPECT_NE(r.trace.back().find("too old"), std::string::npos) << r.trace.back();
    }
    {
        NsmServer silent;
        const auto start = std::chrono::steady_clock::now();
        const JoinResult r = Join(silent.url().c_str(), "velotrak", 1, quick);
        EXPECT_EQ(r.outcome, JoinResult::Outcome::Outside);
        // The wait lasts at least answerWait, and the announce is sent only once.
        EXPECT_GE(std::chrono::steady_clock::now() - start, quick.answerWait);
        ASSERT_FALSE(r.trace.empty());
        EXPECT_NE(r.trace.back().find("did not answer"), std::string::npos) << r.trace.back();
        EXPECT_EQ(silent.count("/nsm/server/announce"), 1u);
    }
    {
        // A port nobody listens on: the system says so at once.
        uint16_t port;
        {
            // A server is made and destroyed only to get a port that nobody is listening on.
            NsmServer gone;
            port = gone.port();
        }
        const JoinResult r = Join(("osc.udp://127.0.0.1:" + std::to_string(port) + "/").c_str(), "velotrak", 1, quick);
        EXPECT_EQ(r.outcome, JoinResult::Outcome::Outside);
    }
    {
        // A URL with no port is refused by parsing, which leaves a single trace line.
        const JoinResult r = Join("osc.udp://nowhere", "velotrak", 1, quick);
        EXPECT_EQ(r.outcome, JoinResult::Outcome::Outside);
        ASSERT_EQ(r.trace.size(), 1u);
        EXPECT_NE(r.trace[0].find("is not osc.udp://host:port/"), std::string::npos);
    }
    // A null URL means no session was asked for: the result is Outside with an empty trace.
    EXPECT_EQ(Join(nullptr, "velotrak", 1, quick).outcome, JoinResult::Outcome::Outside);
    EXPECT_TRUE(Join(nullptr, "velotrak", 1, quick).trace.empty()) << "unset says nothing";
}

TEST(NsmJoin, AStopSignalWhileWaitingEndsTheWait) {
    NsmServer silent;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    JoinOptions options;
    // stopFd is the pipe's read end. Writing one byte makes it readable, which Join takes as a
    // stop.
    options.stopFd = fds[0];
    auto joining = JoinAsync(silent.url(), options);
    ASSERT_TRUE(silent.waitFor("/nsm/server/announce", 5000));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    EXPECT_EQ(joining.get().outcome, JoinResult::Outcome::Stopped);
    // The wait must end within 2 s of the write.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    ::close(fds[0]);
    ::close(fds[1]);
}

} // namespace
