// Tests of the named cross-process mutex behind the lock interface. The
// mutex directory is moved into a fresh directory per test process; the file
// lock is observed through a descriptor of the test's own.
// kw-test-labels: threaded
#include "runtime/sync/CkwMutex.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "TestSupport.h"
#include "kw/zul/osdep/SharedRoot.h"

namespace {

using namespace std::chrono_literals;

class CkwMutexTest : public ::testing::Test {
protected:
    // Runs once for each suite built on this fixture, the parameterised one included, so root_ is
    // created and deleted per suite. The directories are moved before a test constructs its first
    // mutex, because LockFile and the mutex must agree on the place.
    static void SetUpTestSuite() {
        root_ = new kwtest::TempDir();
        kw::zul::osdep::RelocateSharedDirectoriesForTesting(root_->path().c_str());
    }
    static void TearDownTestSuite() {
        delete root_;
        root_ = nullptr;
    }

    // A name of this process, so parallel test runs never meet.
    static std::wstring UniqueName(const char* stem) {
        // Widens char by char, which is right for ASCII stems only; Narrow reverses it under the
        // same condition.
        return std::wstring(stem, stem + strlen(stem)) + std::to_wstring(getpid());
    }
    static std::string LockFile(const std::string& name) {
        // The parts are joined without a separator: the name UNNAMED_MUTEX gives a file ending in
        // kw_zul_osdep_MutexUNNAMED_MUTEX.
        return kw::zul::osdep::GetSharedDirectory().c_str() + ("kw_zul_osdep_Mutex" + name);
    }
    static std::string Narrow(const std::wstring& s) { return std::string(s.begin(), s.end()); }

    // Whether some other open file description holds the file lock.
    static bool FileLockHeldElsewhere(const std::string& path) {
        // flock belongs to the open file description, so a fresh open conflicts with the mutex
        // even inside the same process. There is no O_CREAT: the file must already exist, so
        // callers construct the mutex first.
        const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        EXPECT_GE(fd, 0) << path;
        if (fd < 0) {
            return false;
        }
        // LOCK_NB makes the probe return at once. Only EWOULDBLOCK counts as held; another error
        // reads as not held.
        const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        // The probe has just taken the lock itself and must give it back.
        if (!held) {
            flock(fd, LOCK_UN);
        }
        close(fd);
        return held;
    }

    static kwtest::TempDir* root_;
};

kwtest::TempDir* CkwMutexTest::root_ = nullptr;

class CkwMutexDefaultName : public CkwMutexTest,
                            public ::testing::WithParamInterface<const wchar_t*> {};

TEST_P(CkwMutexDefaultName, NullOrEmptyNameUsesTheUnnamedMutex) {
    const std::string path = LockFile("UNNAMED_MUTEX");
    Tessel::CkwMutex mutex(GetParam(), false);
    struct stat st {};
    // The file must exist once the constructor returns, even though no lock was asked for.
    ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_FALSE(FileLockHeldElsewhere(path));
}

INSTANTIATE_TEST_SUITE_P(Names, CkwMutexDefaultName,
                         ::testing::Values(static_cast<const wchar_t*>(nullptr), L""),
                         [](const auto& info) {
                             return std::string(info.param == nullptr ? "Null" : "Empty");
                         });

TEST_F(CkwMutexTest, LockNowHoldsTheFileLockOnReturn) {
    const std::wstring name = UniqueName("now");
    // The second argument makes the constructor take the lock, so this thread owes one Unlock.
    Tessel::CkwMutex mutex(name.c_str(), true);
    EXPECT_TRUE(FileLockHeldElsewhere(LockFile(Narrow(name))));
    EXPECT_EQ(mutex.Unlock(), 0u);
    EXPECT_FALSE(FileLockHeldElsewhere(LockFile(Narrow(name))));
}

TEST_F(CkwMutexTest, WithoutLockNowNothingIsHeld) {
    const std::wstring name = UniqueName("later");
    Tessel::CkwMutex mutex(true, name.c_str(), false);
    EXPECT_FALSE(FileLockHeldElsewhere(LockFile(Narrow(name))));
}

TEST_F(CkwMutexTest, NestedLocksReleaseTheFileAtTheOutermostUnlock) {
    const std::wstring name = UniqueName("nest");
    const std::string path = LockFile(Narrow(name));
    Tessel::CkwMutex mutex(name.c_str(), false);
    Tessel::CkwSyncObject& base = mutex;
    EXPECT_TRUE(base.Lock(-1));
    EXPECT_TRUE(base.Lock(0));
    EXPECT_TRUE(FileLockHeldElsewhere(path));
    // Both unlocks answer 0, so the return value does not tell an inner one from the outermost;
    // only the file lock shows the difference.
    EXPECT_EQ(base.Unlock(), 0u);
    EXPECT_TRUE(FileLockHeldElsewhere(path));
    EXPECT_EQ(base.Unlock(), 0u);
    EXPECT_FALSE(FileLockHeldElsewhere(path));
}

TEST_F(CkwMutexTest, UnlockByAThreadThatDoesNotHoldItIsRefused) {
    const std::wstring name = UniqueName("stray");
    Tessel::CkwMutex mutex(name.c_str(), true);
    uint32_t stray = 0;
    std::thread other([&] { stray = mutex.Unlock(); });
    other.join();
    // The refusal comes back as the errno value EPERM, where a successful Unlock answers 0. The
    // owner's level is untouched, so its own Unlock still succeeds afterwards.
    EXPECT_EQ(stray, static_cast<uint32_t>(EPERM));
    EXPECT_TRUE(FileLockHeldElsewhere(LockFile(Narrow(name))));
    EXPECT_EQ(mutex.Unlock(), 0u);
}

// flock does not keep apart two threads that share one descriptor, so this checks for exclusion
// between threads as well as between processes.
TEST_F(CkwMutexTest, ThreadsOfOneProcessTakeTurns) {
    const std::wstring name = UniqueName("turns");
    Tessel::CkwMutex mutex(name.c_str(), false);
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    auto body = [&] {
        for (int i = 0; i < 200; ++i) {
            Tessel::CkwLock lock(&mutex, 5);
            // The result of the lock is not looked at: a thread let in after a time-out while the
            // other is inside would raise the counter to 2 and set the flag.
            if (++inside != 1) {
                overlapped = true;
            }
            --inside;
        }
    };
    std::thread a(body);
    std::thread b(body);
    a.join();
    b.join();
    EXPECT_FALSE(overlapped);
    // After 400 rounds in all, one missing release would leave the file locked.
    EXPECT_FALSE(FileLockHeldElsewhere(LockFile(Narrow(name))));
}

}  // namespace
