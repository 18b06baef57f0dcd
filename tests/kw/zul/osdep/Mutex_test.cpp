// Tests of the named cross-process mutex: exclusion between processes and
// threads, nesting, release at the death of the holder, the lock files and
// their directory.
// kw-test-labels: threaded
#include "kw/zul/osdep/Mutex.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "CrossProcessTest.h"
#include "FileTestSupport.h"
#include "Interrupter.h"
#include "SharedFilePeer.h"
#include "TestSupport.h"
#include "kw/zul/Exception.h"
#include "kw/zul/osdep/OSException.h"

namespace osdep = kw::zul::osdep;
using kw::zul::String;

namespace {

// Checks the mutex from three sides: through objects in this process, through peer processes
// driven by text commands such as "lock 0", and through a raw flock on the lock file. Peers
// started by Peer() get the same root as this process, so a name leads to the same file in both.
// Most tests take a unique name, which keeps their lock files apart under the shared root. Tests
// that need the private directory to be absent or blocked start a peer on a temporary root
// instead.
class MutexTest : public ::testing::Test {
protected:
    void SetUp() override { kwtest::SharedTestRoot(); }

    static String Wide(const std::string& s) { return String(kw::zul::AnsiString(s.c_str())); }
    static std::string LockFile(const std::string& name) {
        return kwtest::SharedDirectoryOf(kwtest::SharedTestRoot()) + "/kw_zul_osdep_Mutex" + name;
    }
    std::unique_ptr<kwtest::PeerProcess> Peer() {
        return kwtest::StartPeer(kwtest::SharedTestRoot());
    }

    // Whether another open file description can take the file lock now.
    static bool RawFlockIsFree(const std::string& path) {
        // A flock belongs to the open file description, so a new open conflicts with a mutex held
        // in this very process. A file that cannot be opened counts as not free.
        const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) return false;
        const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
        // Closing the only descriptor drops the lock just taken, so a successful probe leaves the
        // file free.
        close(fd);
        return free;
    }
};

TEST_F(MutexTest, TheFirstMutexMakesThePrivateDirectoryAndAPrivateLockFile) {
    kwtest::TempDir root;
    // The peer has a root of its own, where no earlier test can have made the directory already.
    auto peer = kwtest::StartPeer(root.path());
    ASSERT_EQ(peer->Ask("mutex 0 Create"), "OK");
    const std::string directory = kwtest::SharedDirectoryOf(root.path());
    struct stat st {};
    // lstat does not follow links, so a link to a directory would fail the check below.
    ASSERT_EQ(lstat(directory.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask 07777 takes in the set-id and sticky bits as well, so none of them may be set
    // either.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
    ASSERT_EQ(lstat((directory + "/kw_zul_osdep_MutexCreate").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(peer->Wait(), 0);
}

TEST_F(MutexTest, LockFileOutlivesItsMutexesAndIsReused) {
    const std::string name = kwtest::UniqueName("Reuse");
    struct stat first {
    }, second{};
    {
        osdep::Mutex m(Wide(name));
        ASSERT_EQ(stat(LockFile(name).c_str(), &first), 0);
    }
    ASSERT_EQ(stat(LockFile(name).c_str(), &second), 0);
    // The same inode means the file was kept, not deleted and made again. If it were removed, one
    // process could hold a lock on the unlinked file while another locked a new file of the same
    // name.
    EXPECT_EQ(first.st_ino, second.st_ino);
    osdep::Mutex again(Wide(name));
    ASSERT_EQ(stat(LockFile(name).c_str(), &second), 0);
    EXPECT_EQ(first.st_ino, second.st_ino);
}

TEST_F(MutexTest, ASecondProcessWaitsForTheHolder) {
    const std::string name = kwtest::UniqueName("Exclusion");
    auto holder = Peer();
    auto waiter = Peer();
    ASSERT_EQ(holder->Ask("mutex 0 " + name), "OK");
    ASSERT_EQ(waiter->Ask("mutex 0 " + name), "OK");
    ASSERT_EQ(holder->Ask("lock 0"), "LOCKED");
    EXPECT_FALSE(RawFlockIsFree(LockFile(name)));

    // Send does not wait for the answer, which can come only after the holder has unlocked; Ask
    // would get stuck here.
    waiter->Send("lock 0");
    EXPECT_EQ(waiter->ReadLine(300), std::nullopt) << "the waiter got a held mutex";
    osdep::Mutex mine(Wide(name));
    EXPECT_FALSE(mine.TryLock());

    ASSERT_EQ(holder->Ask("unlock 0"), "UNLOCKED 0");
    EXPECT_EQ(waiter->ReadLine(5000), "LOCKED");
    // The file has passed from the holder to the waiter, so this process is still shut out.
    EXPECT_FALSE(mine.TryLock());
    ASSERT_EQ(waiter->Ask("unlock 0"), "UNLOCKED 0");
    EXPECT_TRUE(mine.TryLock());
    mine.Unlock();
    EXPECT_EQ(holder->Wait(), 0);
    EXPECT_EQ(waiter->Wait(), 0);
}

TEST_F(MutexTest, AKilledHolderReleasesTheMutex) {
    const std::string name = kwtest::UniqueName("Killed");
    osdep::Mutex mine(Wide(name));
    auto holder = Peer();
    ASSERT_EQ(holder->Ask("mutex 0 " + name), "OK");
    ASSERT_EQ(holder->Ask("lock 0"), "LOCKED");
    EXPECT_FALSE(mine.TryLock());
    // When a process dies the kernel closes its descriptors, and its flock goes with them. That
    // may happen a little after the kill, hence the loop with a deadline below.
    holder->Kill();
    // The lock is free once the holder is gone; a kept lock would never be.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool got = false;
    while (!(got = mine.TryLock()) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(got);
    mine.Unlock();
}

TEST_F(MutexTest, NestedLocksReleaseTheFileAtTheOutermostUnlock) {
    const std::string name = kwtest::UniqueName("Nested");
    osdep::Mutex mine(Wide(name));
    auto peer = Peer();
    ASSERT_EQ(peer->Ask("mutex 0 " + name), "OK");
    mine.Lock();
    mine.Lock();
    EXPECT_TRUE(mine.TryLock());  // a third level
    EXPECT_EQ(mine.Unlock(), 0);
    EXPECT_EQ(mine.Unlock(), 0);
    // Two of the three levels are undone, so the file must still be locked; only the third Unlock
    // lets the peer in.
    EXPECT_EQ(peer->Ask("trylock 0"), "FALSE");
    EXPECT_FALSE(RawFlockIsFree(LockFile(name)));
    EXPECT_EQ(mine.Unlock(), 0);
    EXPECT_EQ(peer->Ask("trylock 0"), "TRUE");
    EXPECT_EQ(peer->Ask("unlock 0"), "UNLOCKED 0");
    EXPECT_EQ(peer->Wait(), 0);
}

TEST_F(MutexTest, TryLockAgainstAnotherProcessFailsAtOnceAndHoldsNothing) {
    const std::string name = kwtest::UniqueName("Try");
    osdep::Mutex mine(Wide(name));
    auto holder = Peer();
    ASSERT_EQ(holder->Ask("mutex 0 " + name), "OK");
    ASSERT_EQ(holder->Ask("lock 0"), "LOCKED");
    // A waiting TryLock would hang here for as long as the holder holds.
    EXPECT_FALSE(mine.TryLock());
    ASSERT_EQ(holder->Ask("unlock 0"), "UNLOCKED 0");
    // The failed attempt left neither the in-process lock nor the file held.
    auto third = Peer();
    ASSERT_EQ(third->Ask("mutex 0 " + name), "OK");
    EXPECT_EQ(third->Ask("trylock 0"), "TRUE");
    EXPECT_EQ(third->Ask("unlock 0"), "UNLOCKED 0");
    // A leftover in-process lock would belong to the main thread, which could simply nest on it
    // and notice nothing. Another thread would be refused.
    std::thread other([&] {
        EXPECT_TRUE(mine.TryLock());
        mine.Unlock();
    });
    other.join();
    EXPECT_EQ(holder->Wait(), 0);
    EXPECT_EQ(third->Wait(), 0);
}

TEST_F(MutexTest, ThreadsOfOneProcessQueueOnTheName) {
    const std::string name = kwtest::UniqueName("Threads");
    osdep::Mutex a(Wide(name));
    // Another object of the name, differing in case, shares the in-process lock.
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    osdep::Mutex b(Wide(upper));
    a.Lock();
    std::atomic<bool> tried{false}, got{false};
    std::thread other([&] {
        // The main thread holds the lock through a, so b must fail although it is a different
        // object with a differently cased name.
        tried = b.TryLock();
        osdep::Mutex same(Wide(name));
        same.Lock();  // waits for this thread's unlock
        got = true;
        same.Unlock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(got);
    a.Unlock();
    // The join comes before tried is checked, so that the other thread has certainly stored its
    // result.
    other.join();
    EXPECT_FALSE(tried);
    EXPECT_TRUE(got);
}

TEST_F(MutexTest, UnlockFromAThreadThatDoesNotHoldItChangesNothing) {
    const std::string name = kwtest::UniqueName("Stray");
    osdep::Mutex mine(Wide(name));
    mine.Lock();
    int32_t stray = 0;
    // Ownership goes by thread, not by object: the same Mutex object is used here, yet the call
    // returns EPERM and the lock stays with the main thread.
    std::thread other([&] { stray = mine.Unlock(); });
    other.join();
    EXPECT_EQ(stray, EPERM);
    EXPECT_FALSE(RawFlockIsFree(LockFile(name)));
    EXPECT_EQ(mine.Unlock(), 0);
    EXPECT_TRUE(RawFlockIsFree(LockFile(name)));
}

TEST_F(MutexTest, WaitingGoesOnThroughSignals) {
    const std::string name = kwtest::UniqueName("Interrupted");
    osdep::Mutex mine(Wide(name));
    auto holder = Peer();
    ASSERT_EQ(holder->Ask("mutex 0 " + name), "OK");
    ASSERT_EQ(holder->Ask("lock 0"), "LOCKED");
    // The main thread is about to block in Lock, so the holder's unlock has to come from the
    // interrupter's callback.
    kwtest::Interrupter interrupter(pthread_self(), [&] { holder->Ask("unlock 0"); });
    EXPECT_NO_THROW(mine.Lock());
    // Stopped before the holder is used again, since the callback talks to the same peer.
    interrupter.Stop();
    // Without at least one handled signal the test would say nothing about interrupted waits.
    EXPECT_GT(kwtest::Interrupter::Handled(), 0);
    EXPECT_EQ(mine.Unlock(), 0);
    EXPECT_EQ(holder->Wait(), 0);
}

TEST_F(MutexTest, ALinkAtTheLockFileIsRefused) {
    const std::string name = kwtest::UniqueName("Planted");
    { osdep::Mutex create(Wide(kwtest::UniqueName("Dir"))); }  // makes the directory
    const std::string target = kwtest::SharedTestRoot() + "/victim";
    // The target is an ordinary file of this user with mode 0600, so the link itself is what gets
    // it refused.
    const int fd = open(target.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(symlink(target.c_str(), LockFile(name).c_str()), 0);
    EXPECT_THROW(osdep::Mutex m(Wide(name)), osdep::PosixError);
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    // The mode is unchanged: the refusal did not alter the target through the link.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(MutexTest, ALockFileOfAnotherKindOrWithOtherNamesIsRefused) {
    { osdep::Mutex create(Wide(kwtest::UniqueName("Dir"))); }  // makes the directory
    const std::string open = kwtest::UniqueName("OpenToOthers");
    // The local string named open hides the system call, hence the leading colons.
    const int fd = ::open(LockFile(open).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    // chmod sets exactly 0644, whereas a mode passed to open would first be cut by the umask.
    ASSERT_EQ(chmod(LockFile(open).c_str(), 0644), 0);
    EXPECT_THROW(osdep::Mutex m(Wide(open)), osdep::PosixError);
    // A file with the wrong mode is refused, not repaired.
    EXPECT_EQ(kwtest::Mode(LockFile(open)), 0644);

    const std::string linked = kwtest::UniqueName("Linked");
    ASSERT_EQ(link(LockFile(open).c_str(), LockFile(linked).c_str()), 0);
    EXPECT_THROW(osdep::Mutex m(Wide(linked)), osdep::PosixError);

    if (geteuid() != 0) return;  // only root can give a file to another user
    const std::string theirs = kwtest::UniqueName("Theirs");
    { osdep::Mutex create(Wide(theirs)); }
    // The mutex made this file itself, so it is acceptable in all but its new owner.
    ASSERT_EQ(chown(LockFile(theirs).c_str(), kwtest::kOtherUid, kwtest::kOtherGid), 0);
    EXPECT_THROW(osdep::Mutex m(Wide(theirs)), osdep::PosixError);
    struct stat st {};
    ASSERT_EQ(stat(LockFile(theirs).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kwtest::kOtherUid);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(MutexTest, ADirectoryThatCannotBeMadeIsAnException) {
    // A peer whose private directory's place is taken by a plain file.
    kwtest::TempDir root;
    // With a plain file in its place, the directory can neither be created nor used as it is.
    const int fd =
        open(kwtest::SharedDirectoryOf(root.path()).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    auto peer = kwtest::StartPeer(root.path());
    const std::string answer = peer->Ask("mutex 0 A");
    // rfind with position 0 matches only at the start, so this is a prefix test; the text after
    // the line number 27 is left open.
    EXPECT_EQ(
        answer.rfind("EXC kw::zul::osdep::PosixError kw/zul/osdep/CreateSharedUnixDir:27 ", 0), 0u)
        << answer;
    EXPECT_EQ(peer->Wait(), 0);
}

}  // namespace
