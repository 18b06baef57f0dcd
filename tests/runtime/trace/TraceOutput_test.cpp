// Tests of the trace switches, the serialised writer and the outputs with
// the disk-space guard.
// kw-test-labels: threaded
#include "runtime/trace/TraceOutput.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "OutputCapture.h"
#include "PeerProcess.h"
#include "PrivateSharedRoot.h"
#include "TestSupport.h"
#include "kw/zul/StringBase.h"
#include "kw/zul/osdep/SharedRoot.h"
#include "kw/zul/osdep/ThreadId.h"
#include "runtime/trace/TraceTesting.h"

namespace {

// A file that cannot be opened yields an empty string and no error, so a missing trace file shows
// up as a mismatch against the expected text.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// True for anything stat can reach, directories included.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Widens byte by byte without decoding, which is right only for ASCII paths.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Uses the runtime's own conversion, so the result can be compared with the digits after 0x in a
// thread line. It describes the calling thread, so it has to run on the thread whose records are
// being checked.
std::string CurrentThreadText() {
    kw::zul::String id;
    kw::zul::osdep::ThreadIdToString(id, kw::zul::osdep::GetCurrentThreadId());
    return kw::zul::AnsiString(id).c_str();
}

// The trace mutex's lock file lands in a directory of this process.
const auto* const kSharedRoot = kwtest::UsePrivateSharedRoot();

// The answer FakeFreeSpace gives for any directory. The fixture does not reset it, so each test
// that installs the fake sets its own value first.
int32_t g_fakeFreeSpace = 0;
int32_t FakeFreeSpace(const char*) { return g_fakeFreeSpace; }

class TraceOutput : public ::testing::Test {
protected:
    // The trace state is shared by the whole process, so it is reset on both sides of a test. The
    // reset in TearDown runs while dir_ still exists, because fixture members are destroyed only
    // after it.
    void SetUp() override { vxTraceTestReset(); }
    void TearDown() override { vxTraceTestReset(); }

    std::string TracePath() const { return dir_.File(kvxTraceName); }

    kwtest::TempDir dir_;
};

TEST_F(TraceOutput, StartsSwitchedOffAndWritesNothingBeforeInitialisation) {
    EXPECT_EQ(vxTraceLevelWord(), 0u);
    EXPECT_EQ(vxGetTraceLevel(), 0u);
    kwtest::OutputCapture capture;
    // No vxTraceInit has run, so the line must be dropped and must not fall back to one of the
    // standard streams.
    vxTraceWrite('>', "not written", true);
    EXPECT_EQ(capture.Finish(), "");
}

TEST_F(TraceOutput, ARecordLineIsFollowedByItsThreadAndTimeLine) {
    vxTraceInit(kvxTraceCalls, kvxTraceToStderr, nullptr, 0);
    EXPECT_EQ(vxGetTraceLevel(), kvxTraceCalls);
    kwtest::OutputCapture capture(kwtest::OutputCapture::kStderr);
    // The last argument asks for the thread and time line. The two calls therefore give three
    // lines: the record, its thread line, and the second text alone behind its two-character
    // prefix.
    vxTraceWrite('>', "Func: f", true);
    vxTraceWrite(' ', "Caught unexpected exception!", false);
    const auto lines = kwtest::SplitLines(capture.Finish());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "> Func: f");
    const std::regex threadLine(R"(  Thread = 0x([0-9A-F]+), Time = \d{8} \d{6}\.\d{3})");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[1], m, threadLine)) << lines[1];
    // The pattern only checks the shape of the number; this ties it to the thread that made the
    // call.
    EXPECT_EQ(m[1].str(), CurrentThreadText());
    EXPECT_EQ(lines[2], "  Caught unexpected exception!");
}

TEST_F(TraceOutput, ALongLineIsCutTo2047Characters) {
    vxTraceInit(kvxTraceCalls, kvxTraceToStderr, nullptr, 0);
    // With the "> " prefix the line would have 3002 characters. The limit covers the prefix, so
    // 2045 of the 3000 x remain, and the line break still follows the cut text.
    const std::string text(3000, 'x');
    kwtest::OutputCapture capture(kwtest::OutputCapture::kStderr);
    vxTraceWrite('>', text.c_str(), false);
    const auto lines = kwtest::SplitLines(capture.Finish());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), 2047u);
    EXPECT_EQ(lines[0].substr(0, 4), "> xx");
}

TEST_F(TraceOutput, LinesAreNeverTakenAsFormats) {
    vxTraceInit(kvxTraceCalls, kvxTraceToStderr | kvxTraceToStdout, nullptr, 0);
    kwtest::OutputCapture capture;
    // Read as a format, this text would fetch arguments that were never passed, and %n would even
    // write through one. It has to come out character for character on both streams.
    vxTraceWrite('>', "%s%n%d", false);
    EXPECT_EQ(capture.Finish(), "> %s%n%d\n> %s%n%d\n");
}

TEST_F(TraceOutput, StandardErrorComesBeforeStandardOutput) {
    vxTraceInit(kvxTraceCalls, kvxTraceToStderr | kvxTraceToStdout, nullptr, 0);
    kwtest::OutputCapture capture;
    // Each line goes to both streams before the next one starts, so the joint capture shows pairs
    // and not two separate runs.
    vxTraceOutput("first");
    vxTraceOutput("second");
    EXPECT_EQ(capture.Finish(), "first\nfirst\nsecond\nsecond\n");
}

TEST_F(TraceOutput, TheTraceFileIsOpenedForAppendingByTheFirstLine) {
    {
        // Content written beforehand tells appending from truncating: "earlier" has to survive as
        // the first line of the file.
        std::ofstream old(TracePath());
        old << "earlier\n";
    }
    vxTraceInit(kvxTraceCalls, kvxTraceToFile, Wide(dir_.path()).c_str(), 0);
    EXPECT_EQ(std::string(vxTraceTestPath()), TracePath());
    kwtest::OutputCapture capture;
    vxTraceWrite('>', "one", false);
    vxTraceWrite('<', "two", false);
    // With file output alone selected, both standard streams stay silent.
    EXPECT_EQ(capture.Finish(), "");
    EXPECT_EQ(ReadFile(TracePath()), "earlier\n> one\n< two\n");
}

// A directory that already ends in a separator gets no second one, and a backslash counts as one
// and is kept as written. An empty directory gives no path at all.
TEST_F(TraceOutput, TheTracePathIsSetOnceWithOneSeparator) {
    const struct {
        std::string directory;
        std::string expected;
    } cases[] = {
        {dir_.path() + "/", TracePath()},
        {dir_.path() + "\\", dir_.path() + "\\" + kvxTraceName},
        {"", ""},
    };
    for (const auto& c : cases) {
        // The path is kept once it is set, so without this reset the second case would still see
        // the path of the first.
        vxTraceTestReset();
        // The level is 0 here, so the path is worked out from the output switches alone, whether
        // or not any tracing is on.
        vxTraceInit(0, kvxTraceToFile, Wide(c.directory).c_str(), 0);
        EXPECT_EQ(std::string(vxTraceTestPath()), c.expected) << c.directory;
        // A later initialisation keeps the path.
        vxTraceInit(0, kvxTraceToFile, L"/elsewhere", 0);
        EXPECT_EQ(std::string(vxTraceTestPath()), c.expected) << c.directory;
    }
    vxTraceTestReset();
    vxTraceInit(0, kvxTraceToStderr, Wide(dir_.path()).c_str(), 0);
    EXPECT_EQ(std::string(vxTraceTestPath()), "") << "no path without file output";
}

TEST_F(TraceOutput, APathTooLongForItsBufferSwitchesTheFileOffInsteadOfShorteningIt) {
    // The directory fits in 255 bytes; with the file name it does not, and
    // a shortened path would name a file inside dir_.
    const std::string directory = dir_.path() + "/" + std::string(250 - dir_.path().size(), 'd');
    ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
    vxTraceInit(kvxTraceCalls, kvxTraceToFile | kvxTraceToStderr, Wide(directory).c_str(), 0);
    // An empty path means the file output was given up, while standard error goes on working, as
    // the next write shows.
    EXPECT_EQ(std::string(vxTraceTestPath()), "");
    kwtest::OutputCapture capture;
    vxTraceWrite('>', "still on stderr", false);
    EXPECT_EQ(capture.Finish(), "> still on stderr\n");
    EXPECT_FALSE(Exists(directory + "/" + kvxTraceName));
    // Looks for what a cut path could have left behind, a file named by just the first character
    // of the trace name.
    EXPECT_FALSE(Exists(directory + "/" + std::string(kvxTraceName).substr(0, 1)));
}

TEST_F(TraceOutput, AThresholdAboveTheFreeSpaceKeepsTheFileFromBeingCreated) {
    vxTraceTestSetFreeDiskSpace(FakeFreeSpace);
    g_fakeFreeSpace = 1000;
    // The threshold is one above the reported space, 1001 against 1000, so the guard trips on the
    // first write, before the file is created. Standard error is not affected and gets both lines.
    vxTraceInit(kvxTraceCalls, kvxTraceToFile | kvxTraceToStderr, Wide(dir_.path()).c_str(), 1001);
    kwtest::OutputCapture capture;
    vxTraceWrite('>', "a", false);
    g_fakeFreeSpace = 5000;  // the guard, once tripped, stays tripped
    vxTraceWrite('>', "b", false);
    EXPECT_EQ(capture.Finish(), "> a\n> b\n");
    EXPECT_TRUE(vxTraceTestGuardTripped());
    EXPECT_FALSE(Exists(TracePath()));
}

TEST_F(TraceOutput, FreeSpaceFallingBelowTheThresholdEndsTheFileWithTheAbortLine) {
    vxTraceTestSetFreeDiskSpace(FakeFreeSpace);
    // Starts at 1048576, well above the threshold of 65536, so the first line reaches the file.
    // The drop to 100 comes before the second write.
    g_fakeFreeSpace = 1 << 20;
    vxTraceInit(kvxTraceCalls, kvxTraceToFile | kvxTraceToStderr, Wide(dir_.path()).c_str(),
                1 << 16);
    kwtest::OutputCapture capture;
    vxTraceWrite('>', "kept", false);
    g_fakeFreeSpace = 100;
    vxTraceWrite('>', "replaced", false);
    vxTraceWrite('>', "later", false);
    EXPECT_EQ(capture.Finish(), "> kept\n> replaced\n> later\n");
    // The line that meets the shortage is replaced by the abort line, and the one after it is not
    // written to the file at all. Standard error still received all three.
    EXPECT_EQ(ReadFile(TracePath()), std::string("> kept\n") + kvxTraceDiskAbortLine + "\n");
}

TEST_F(TraceOutput, AThresholdOfZeroLeavesTheGuardOff) {
    vxTraceTestSetFreeDiskSpace(FakeFreeSpace);
    // -1 lies below any positive threshold and is also what a failed query returns, so the line
    // reaches the file only because a threshold of 0 skips the guard.
    g_fakeFreeSpace = -1;
    vxTraceInit(kvxTraceCalls, kvxTraceToFile, Wide(dir_.path()).c_str(), 0);
    vxTraceWrite('>', "line", false);
    EXPECT_EQ(ReadFile(TracePath()), "> line\n");
    EXPECT_FALSE(vxTraceTestGuardTripped());
}

// A missing directory and a null one both give -1, which cannot be mistaken for a full disk at 0.
TEST_F(TraceOutput, FreeDiskSpaceIsMinusOneForAMissingDirectory) {
    EXPECT_EQ(vxTraceFreeDiskSpace((dir_.path() + "/missing").c_str()), -1);
    EXPECT_EQ(vxTraceFreeDiskSpace(nullptr), -1);
    EXPECT_GT(vxTraceFreeDiskSpace(dir_.path().c_str()), 0);
}

TEST_F(TraceOutput, LaterInitialisationsChangeOnlyTheSwitches) {
    vxTraceInit(kvxTraceCalls, kvxTraceToStderr, nullptr, 0);
    // The second call replaces both words and does not add to them: the level is exceptions alone,
    // and the single output line shows that standard error is off.
    vxTraceInit(kvxTraceExceptions, kvxTraceToStdout, nullptr, 7);
    EXPECT_EQ(vxTraceLevelWord(), kvxTraceExceptions);
    kwtest::OutputCapture capture;
    // The line comes out although call tracing is now off, so vxTraceWrite does not look at the
    // level; that check is left to its callers.
    vxTraceWrite('>', "out", false);
    EXPECT_EQ(capture.Finish(), "> out\n");
}

TEST_F(TraceOutput, ShutdownClosesTheFileAndStopsWriting) {
    vxTraceInit(kvxTraceCalls, kvxTraceToFile | kvxTraceToStderr, Wide(dir_.path()).c_str(), 0);
    vxTraceWrite('>', "before", false);
    vxTraceShutdown();
    kwtest::OutputCapture capture;
    // The output switches had included standard error, so silence here shows that shutdown stops
    // that output as well as the file.
    vxTraceWrite('>', "after", false);
    EXPECT_EQ(capture.Finish(), "");
    EXPECT_EQ(ReadFile(TracePath()), "> before\n");
    vxTraceShutdown();  // a second shutdown does nothing
}

int g_hookCalls = 0;
// Calls vxTraceInit while vxGetTraceLevel, which ran the hook, has not yet returned.
void HookThatInitialises() {
    ++g_hookCalls;
    vxTraceInit(kvxTraceExceptions, kvxTraceToStderr, nullptr, 0);
}
void HookThatDoesNothing() { ++g_hookCalls; }

TEST_F(TraceOutput, TheHookRunsUntilItHasCreatedTheMutex) {
    g_hookCalls = 0;
    vxTraceTestSetInitHook(HookThatInitialises);
    EXPECT_EQ(vxGetTraceLevel(), kvxTraceExceptions);
    EXPECT_EQ(vxGetTraceLevel(), kvxTraceExceptions);
    // The first query ran the hook, which initialised tracing, so the second query had no need of
    // it.
    EXPECT_EQ(g_hookCalls, 1);

    vxTraceTestReset();
    g_hookCalls = 0;
    vxTraceTestSetInitHook(HookThatDoesNothing);
    EXPECT_EQ(vxGetTraceLevel(), 0u);
    EXPECT_EQ(vxGetTraceLevel(), 0u);
    // This hook never initialises, so tracing is still not set up after the first query and each
    // of the two queries runs it again.
    EXPECT_EQ(g_hookCalls, 2);
    EXPECT_EQ(vxTraceLevelWord(), 0u) << "the level word alone never runs the hook";
    EXPECT_EQ(g_hookCalls, 2);
}

TEST_F(TraceOutput, ARecordAndItsThreadLineStayTogetherUnderConcurrentWriters) {
    vxTraceInit(kvxTraceCalls, kvxTraceToFile, Wide(dir_.path()).c_str(), 0);
    constexpr int kThreads = 6;
    constexpr int kRecords = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([] {
            // Built inside the worker, so the text carries that thread's own id and each record
            // can be matched with the line below it.
            const std::string text = "thread " + CurrentThreadText();
            for (int i = 0; i < kRecords; ++i) {
                vxTraceWrite('>', text.c_str(), true);
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    const auto lines = kwtest::SplitLines(ReadFile(TracePath()));
    // Two lines for each of 6 x 50 records make 600. The check also keeps the loop in bounds,
    // because it reads lines[i + 1].
    ASSERT_EQ(lines.size(), static_cast<size_t>(2 * kThreads * kRecords));
    for (size_t i = 0; i < lines.size(); i += 2) {
        ASSERT_EQ(lines[i].rfind("> thread ", 0), 0u) << i;
        // "> thread " is 9 characters long, so the rest is the id. The check before it makes sure
        // the line is long enough for substr.
        const std::string id = lines[i].substr(9);
        // The comma after the id stops a short id from matching the beginning of a longer one.
        EXPECT_EQ(lines[i + 1].rfind("  Thread = 0x" + id + ",", 0), 0u) << lines[i + 1];
    }
}

TEST_F(TraceOutput, RecordsOfTwoProcessesKeepTheirThreadLines) {
    vxTraceInit(kvxTraceCalls, kvxTraceToFile, Wide(dir_.path()).c_str(), 0);
    constexpr int kRecords = 300;
    // The peer meets this process's trace mutex under the same shared root.
    kwtest::PeerProcess peer(
        kwtest::FixturePath("Trace_peer"),
        {kw::zul::osdep::GetSharedRoot(), dir_.path(), std::to_string(kRecords)});
    // The exchange of "ready" and "go" holds the peer back until this process is about to write,
    // so that the two sets of records overlap.
    ASSERT_EQ(peer.ReadLine(), "ready");
    peer.Send("go");
    for (int i = 0; i < kRecords; ++i) {
        vxTraceWrite('>', "own record", true);
    }
    // The peer has to be done and gone before the file is read, or its last records could be
    // missing from the count.
    ASSERT_EQ(peer.ReadLine(), "done");
    EXPECT_EQ(peer.Wait(), 0) << peer.Stderr();

    const auto lines = kwtest::SplitLines(ReadFile(TracePath()));
    // Two processes with 300 records of two lines each make 1200 lines.
    ASSERT_EQ(lines.size(), static_cast<size_t>(4 * kRecords));
    int own = 0;
    int peers = 0;
    for (size_t i = 0; i < lines.size(); i += 2) {
        own += lines[i] == "> own record" ? 1 : 0;
        peers += lines[i] == "> peer record" ? 1 : 0;
        // The peer's thread id is not known here, so only the start of the line is checked. A
        // record torn apart by the other process would put a record line at an odd index and fail.
        EXPECT_EQ(lines[i + 1].rfind("  Thread = 0x", 0), 0u) << "line " << i + 1;
    }
    // Together the two counts fill all 600 even positions, so no record was lost, doubled or moved
    // to an odd line.
    EXPECT_EQ(own, kRecords);
    EXPECT_EQ(peers, kRecords);
}

}  // namespace
