// Tests of temporary shared files: the per-process registry, deletion by the
// last user across processes (killed ones included), the lock bytes as other
// processes see them, and opening against a last user that keeps deleting.
// kw-test-labels: threaded
#include "kw/zul/osdep/TemporarySharedUnixFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CrossProcessTest.h"
#include "FileTestSupport.h"
#include "SharedFilePeer.h"
#include "TestSupport.h"
#include "ThrowSite.h"
#include "kw/zul/osdep/OSException.h"
#include "kw/zul/osdep/SharedRoot.h"

namespace osdep = kw::zul::osdep;
using kwtest::PeerProcess;
using osdep::TemporarySharedUnixFile;

namespace {

// The source name and number that the give-up test expects the InitializationFailure to carry.
// They are compared with what the exception reports, so a change to that throw's position has to
// be matched here.
constexpr const char* kSource = "kw/zul/osdep/TemporarySharedUnixFile";
constexpr int32_t kDeletedLine = 331;

class TemporaryFileTest : public kwtest::TempDirTest {
protected:
    static kw::zul::AnsiString A(const std::string& path) {
        return kw::zul::AnsiString(path.c_str());
    }
};

// The first reset must only give up a share and the second must delete the file. One descriptor
// per path matters because fcntl record locks belong to the process: closing any descriptor of a
// file drops every lock the process has on it.
TEST_F(TemporaryFileTest, ObjectsOfOneProcessShareOneDescriptor) {
    auto first = std::make_unique<TemporarySharedUnixFile>(A(P("f")));
    auto second = std::make_unique<TemporarySharedUnixFile>(A(P("f")));
    EXPECT_EQ(first->GetFileDescriptor(), second->GetFileDescriptor());
    // With this flag a program started by exec does not inherit the descriptor.
    EXPECT_TRUE(fcntl(first->GetFileDescriptor(), F_GETFD) & FD_CLOEXEC);
    first.reset();
    EXPECT_TRUE(kwtest::Exists(P("f")));
    second.reset();
    EXPECT_FALSE(kwtest::Exists(P("f")));
}

// Both objects are alive together. If the registry ignored case, the second would get the first
// one's descriptor and F would not be created.
TEST_F(TemporaryFileTest, PathsThatDifferInCaseAreDifferentFiles) {
    TemporarySharedUnixFile lower(A(P("f")));
    TemporarySharedUnixFile upper(A(P("F")));
    EXPECT_NE(lower.GetFileDescriptor(), upper.GetFileDescriptor());
    EXPECT_TRUE(kwtest::Exists(P("f")));
    EXPECT_TRUE(kwtest::Exists(P("F")));
}

// The first object stays open, so the four bytes can only vanish if the second open truncates or
// replaces the file.
TEST_F(TemporaryFileTest, TheContentsAreLeftAlone) {
    TemporarySharedUnixFile file(A(P("f")));
    ASSERT_EQ(pwrite(file.GetFileDescriptor(), "data", 4, 0), 4);
    TemporarySharedUnixFile again(A(P("f")));
    EXPECT_EQ(kwtest::ReadFile(P("f")), "data");
}

// Slot 0 goes from read to write and back to read with no unlock between, because a process's own
// record locks do not conflict: a new request replaces the old one. Slot 7 shows that a write lock
// needs no earlier read lock.
TEST_F(TemporaryFileTest, AProcessAloneCanTurnItsReadLockIntoAWriteLock) {
    TemporarySharedUnixFile file(A(P("f")));
    EXPECT_TRUE(file.ReadLock(0, false));
    EXPECT_TRUE(file.TryWriteLock(0, false));
    EXPECT_TRUE(file.ReadLock(0, true));
    file.Unlock(0);
    EXPECT_TRUE(file.TryWriteLock(7, true));
    file.Unlock(7);
}

TEST_F(TemporaryFileTest, AFailedOpenThrowsAndLeavesNothingBehind) {
    const std::string path = P("missing/f");
    try {
        TemporarySharedUnixFile file(A(path));
        ADD_FAILURE() << "opened a file in a missing directory";
    } catch (const osdep::PosixError& e) {
        EXPECT_STREQ(e.GetFile(), "kw/zul/osdep/CreateSharedUnixFile");
        EXPECT_EQ(e.GetLine(), 50);  // the open's own failure
        EXPECT_EQ(e.GetCode(), ENOENT);
    }
    // Once the directory exists, the same path must open as if for the first time. A record left
    // by the failed open could be found here, or could keep the file after the block ends.
    ASSERT_EQ(mkdir(P("missing").c_str(), 0700), 0);
    {
        TemporarySharedUnixFile file(A(path));
        EXPECT_TRUE(kwtest::Exists(path));
    }
    EXPECT_FALSE(kwtest::Exists(path));
}

// The two-argument constructor joins directory and name into a path that shares the registry with
// plain paths, so the two objects meet on one descriptor. Both end with the inner block, which
// deletes the file but leaves the directory and its mode.
TEST_F(TemporaryFileTest, AFileInThePrivateDirectoryIsMadeAndDeletedThere) {
    const std::string directory = kwtest::SharedDirectoryOf(kwtest::SharedTestRoot());
    const std::string path = directory + "/private_file";
    {
        TemporarySharedUnixFile file(osdep::SharedDirectory(), A("private_file"));
        EXPECT_EQ(kwtest::Mode(path), 0600);
        TemporarySharedUnixFile byPath(A(path));  // the same path, the same descriptor
        EXPECT_EQ(file.GetFileDescriptor(), byPath.GetFileDescriptor());
    }
    EXPECT_FALSE(kwtest::Exists(path));
    EXPECT_EQ(kwtest::Mode(directory), 0700);
}

TEST_F(TemporaryFileTest, ThreadsOpeningAndClosingOnePathShareItSafely) {
    // One object stays open throughout, so every other object must find the
    // same descriptor, and the file must outlive them all.
    TemporarySharedUnixFile anchor(A(P("f")));
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 8; ++t) {
        // Eight threads of 200 rounds make 1600 opens of the shared path, mixed with 1600
        // create-and-delete cycles on paths that differ by thread, so records come and go while
        // others are in use.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                TemporarySharedUnixFile shared(A(P("f")));
                if (shared.GetFileDescriptor() != anchor.GetFileDescriptor()) ++mismatches;
                // And a path of this thread's own, opened and deleted each time.
                TemporarySharedUnixFile own(A(P(kwtest::Numbered("t", t))));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_TRUE(kwtest::Exists(P("f")));
    // The object on each thread's own path was the last user in every round, so no such file may
    // remain after the joins.
    for (int t = 0; t < 8; ++t) EXPECT_FALSE(kwtest::Exists(P(kwtest::Numbered("t", t))));
}

// --- Between processes ---------------------------------------------------------

class TemporaryFileAcrossProcesses : public TemporaryFileTest {
protected:
    void SetUp() override { peer_ = kwtest::StartSharedFilePeer(); }

    // What a process that does not hold the file sees at a byte.
    std::string Probe(const std::string& path, int byte) {
        // The observer has to be another process: F_GETLK does not report the caller's own locks,
        // and opening and closing the file here to look would drop the locks this process holds.
        // It is started at the first probe and kept for later ones.
        if (!observer_) observer_ = kwtest::StartSharedFilePeer();
        return observer_->Ask("getlk " + path + " " + std::to_string(byte));
    }
    std::string PeerPid() const { return std::to_string(peer_->pid()); }

    std::unique_ptr<PeerProcess> peer_;
    std::unique_ptr<PeerProcess> observer_;
};

// The process that created the file leaves first, so deletion falls to the peer. Who made the file
// plays no part, only who closes last.
TEST_F(TemporaryFileAcrossProcesses, TheLastProcessToCloseDeletesTheFile) {
    auto mine = std::make_unique<TemporarySharedUnixFile>(A(P("f")));
    ASSERT_EQ(peer_->Ask("open " + P("f")), "OPENED");
    mine.reset();
    EXPECT_TRUE(kwtest::Exists(P("f")));
    ASSERT_EQ(peer_->Ask("close " + P("f")), "CLOSED");
    EXPECT_FALSE(kwtest::Exists(P("f")));
}

TEST_F(TemporaryFileAcrossProcesses, AKilledUserDoesNotKeepTheFile) {
    ASSERT_EQ(peer_->Ask("open " + P("f")), "OPENED");
    auto mine = std::make_unique<TemporarySharedUnixFile>(A(P("f")));
    // The killed peer runs no cleanup, but the kernel drops its record locks. This process then
    // finds no other user when it closes, and deletes the file.
    peer_->Kill();
    EXPECT_TRUE(kwtest::Exists(P("f")));
    mine.reset();
    EXPECT_FALSE(kwtest::Exists(P("f")));
}

TEST_F(TemporaryFileAcrossProcesses, LockBytesAsAThirdProcessSeesThem) {
    ASSERT_EQ(peer_->Ask("open " + P("f")), "OPENED");
    EXPECT_EQ(Probe(P("f"), 0), "UNLCK");  // the guard is free after opening
    EXPECT_EQ(Probe(P("f"), 1), "RDLCK " + PeerPid());
    EXPECT_EQ(Probe(P("f"), 2), "UNLCK");

    // Slot 3 appears at byte 5, which fits slots that follow the guard at byte 0 and the in-use
    // lock at byte 1: 2 + 3 = 5. The write request converts the lock on that byte, and a single
    // unlock clears it.
    ASSERT_EQ(peer_->Ask("read " + P("f") + " 3"), "TRUE");
    EXPECT_EQ(Probe(P("f"), 5), "RDLCK " + PeerPid());
    ASSERT_EQ(peer_->Ask("trywrite " + P("f") + " 3"), "TRUE");
    EXPECT_EQ(Probe(P("f"), 5), "WRLCK " + PeerPid());
    ASSERT_EQ(peer_->Ask("unlock " + P("f") + " 3"), "UNLOCKED");
    EXPECT_EQ(Probe(P("f"), 5), "UNLCK");
}

TEST_F(TemporaryFileAcrossProcesses, ThisProcessesInUseLockIsVisible) {
    TemporarySharedUnixFile mine(A(P("f")));
    // The in-use lock is a read lock so that several processes can hold it at once. The probe
    // names this process as its holder.
    EXPECT_EQ(Probe(P("f"), 1), "RDLCK " + std::to_string(getpid()));
}

TEST_F(TemporaryFileAcrossProcesses, AWriteLockWithoutWaitingTellsWhetherOthersUseASlot) {
    TemporarySharedUnixFile mine(A(P("f")));
    ASSERT_TRUE(mine.ReadLock(0, false));
    EXPECT_TRUE(mine.TryWriteLock(0, false));  // alone: the lock converts
    ASSERT_TRUE(mine.ReadLock(0, false));

    ASSERT_EQ(peer_->Ask("open " + P("f")), "OPENED");
    ASSERT_EQ(peer_->Ask("read " + P("f") + " 0"), "TRUE");
    // Both processes hold a read lock on slot 0, so neither can get the write lock. The refusal
    // must come back at once instead of waiting for the other side.
    EXPECT_FALSE(mine.TryWriteLock(0, false));
    EXPECT_TRUE(mine.ReadLock(0, false));
    EXPECT_EQ(peer_->Ask("trywrite " + P("f") + " 0"), "FALSE");

    ASSERT_EQ(peer_->Ask("unlock " + P("f") + " 0"), "UNLOCKED");
    // With the peer's read lock gone the conversion works again, and now even a read request from
    // the peer is refused.
    EXPECT_TRUE(mine.TryWriteLock(0, false));
    EXPECT_EQ(peer_->Ask("read " + P("f") + " 0"), "FALSE");
}

TEST_F(TemporaryFileAcrossProcesses, AFileReleasedLateInExitStillDeletesItself) {
    // The registry's exit step runs while f is still open; the static
    // destructor that releases f afterwards must still find its record and
    // delete the file as its last user.
    ASSERT_EQ(peer_->Ask("keepatexit " + P("f")), "KEPT");
    // No close is sent for g either, so it too has to be gone once the peer has exited.
    ASSERT_EQ(peer_->Ask("open " + P("g")), "OPENED");
    peer_->Send("exit");
    const int status = peer_->Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << peer_->Stderr();
    EXPECT_EQ(peer_->Stderr(), "");
    EXPECT_FALSE(kwtest::Exists(P("f")));
    EXPECT_FALSE(kwtest::Exists(P("g")));
}

// /proc/locks also lists requests that are blocked, which lets the churning peer see that this
// process is waiting.
bool ProcLocksReadable() { return access("/proc/locks", R_OK) == 0; }

TEST_F(TemporaryFileAcrossProcesses, AnOpenThatRacesWithDeletionTakesANewFile) {
    if (!ProcLocksReadable()) GTEST_SKIP() << "needs /proc/locks to see the waiter";
    // The peer deletes the file under the opener three times. Each time the opener has to notice
    // that the file it waited for is gone and start over, so the fourth try gets a new file, well
    // within the 12 tries allowed.
    ASSERT_EQ(peer_->Ask("churn " + P("f") + " 3"), "HOLDING");
    {
        TemporarySharedUnixFile mine(A(P("f")));
        EXPECT_EQ(peer_->ReadLine().value_or(""), "CHURNED 3");
        EXPECT_TRUE(kwtest::Exists(P("f")));
        // The probe goes by path, so it shows that the in-use lock is on the file that is there
        // now and not on a deleted one.
        EXPECT_EQ(Probe(P("f"), 1), "RDLCK " + std::to_string(getpid()));
    }
    EXPECT_FALSE(kwtest::Exists(P("f")));
}

TEST_F(TemporaryFileAcrossProcesses, AnOpenThatKeepsFindingTheFileDeletedGivesUp) {
    if (!ProcLocksReadable()) GTEST_SKIP() << "needs /proc/locks to see the waiter";
    // The first open and 11 retries, each finding the file deleted.
    ASSERT_EQ(peer_->Ask("churn " + P("f") + " 12"), "HOLDING");
    const auto start = std::chrono::steady_clock::now();
    kwtest::ExpectThrowAt<kw::zul::exception::InitializationFailure>(
        [&] { TemporarySharedUnixFile file(A(P("f"))); }, kSource, kDeletedLine);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(11));  // 11 pauses of at least 1 ms
    // All 12 rounds were used up, so the constructor made exactly the tries counted above before
    // it threw, and it left no file behind.
    EXPECT_EQ(peer_->ReadLine().value_or(""), "CHURNED 12");
    EXPECT_FALSE(kwtest::Exists(P("f")));
}

TEST_F(TemporaryFileAcrossProcesses, ManyProcessesOpeningAndClosingOneFileAllSucceed) {
    // As the first named events of processes starting together meet: each
    // open may race with another process's deletion, and must get past it
    // within its tries.
    constexpr int kProcesses = 8;
    constexpr int kRounds = 500;
    std::vector<std::unique_ptr<PeerProcess>> peers;
    for (int i = 0; i < kProcesses; ++i) peers.push_back(kwtest::StartSharedFilePeer());
    // Every peer gets its command before any answer is read. Reading after each send would run the
    // peers one by one, without the races this test needs among its 8 * 500 = 4000 opens.
    for (auto& p : peers) p->Send("openclose " + P("f") + " " + std::to_string(kRounds));
    for (auto& p : peers) EXPECT_EQ(p->ReadLine(120000).value_or("<no answer>"), "DONE 0");
    EXPECT_FALSE(kwtest::Exists(P("f")));
}

}  // namespace
