// Tests of the machine-wide default places of the cross-process objects'
// files: "/tmp/quorvel/" for named mutexes and "/tmp" for semaphore key files
// and shared memory. They use the real directories, so they run one at a
// time and remove what they create.
// kw-test-resource-lock: machine-wide-ipc
#include "kw/zul/osdep/SharedRoot.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "CrossProcessTest.h"
#include "kw/zul/osdep/Mutex.h"
#include "kw/zul/osdep/SimpleSharedMemory.h"

namespace osdep = kw::zul::osdep;
using kw::zul::AnsiString;
using kw::zul::String;

namespace {

bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

TEST(SharedRootTest, DefaultsAreTheMachineWideDirectories) {
    EXPECT_STREQ(osdep::GetSharedTempDirectory(), "/tmp");
    EXPECT_STREQ(osdep::GetSharedMutexDirectory(), "/tmp/quorvel/");
}

TEST(SharedRootTest, TheSharedMemoryGuardIsOpenFromLoad) {
    // Nothing here has used shared memory yet: the library's load-time
    // initialiser opened the guard's lock file.
    const std::string guard = "/tmp/quorvel/kw_zul_osdep_MutexSimpleSharedMemoryDummyMutex";
    bool open = false;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (std::filesystem::read_symlink(fd.path(), ec) == guard) open = true;
    }
    EXPECT_TRUE(open);
    struct stat st {};
    ASSERT_EQ(lstat(guard.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    ASSERT_EQ(lstat("/tmp/quorvel", &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    if (st.st_uid == geteuid()) {
        EXPECT_EQ(st.st_mode & 07777, 01777u);
    }
    // Referenced so that the unit, and its load-time initialiser, is linked.
    EXPECT_NO_THROW(osdep::SimpleSharedMemory::DefaultGuard());
}

TEST(SharedRootTest, AMutexLockFileLivesInTmpQuorvel) {
    const std::string name = kwtest::UniqueName("kwtest_mutex");
    const std::string file = "/tmp/quorvel/kw_zul_osdep_Mutex" + name;
    {
        osdep::Mutex m{String(AnsiString(name.c_str()))};
        EXPECT_TRUE(m.TryLock());
        m.Unlock();
    }
    EXPECT_TRUE(Exists(file));  // lock files are never removed by the library
    unlink(file.c_str());
}

TEST(SharedRootTest, SharedMemoryLivesInTmp) {
    const std::string name = kwtest::UniqueName("kwtest_shm");
    const std::string file = "/tmp/" + name + "_ssm.ssm";
    {
        osdep::SimpleSharedMemory shm(AnsiString(name.c_str()), 10);
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 15);
    }
    EXPECT_FALSE(Exists(file));
}

TEST(SharedRootTest, NamedEventsKeepTheirFilesInTmpPerUser) {
    const std::string uid = std::to_string(getuid());
    const std::string files[] = {
        "/tmp/kw_zul_osdep_Semaphore__NamedEventCollection_" + uid,
        "/tmp/kw_zul_osdep_Semaphore__NamedEventCollectionSems_" + uid,
        "/tmp/_NamedEventCollection_SharedMemory_" + uid + "_ssm.ssm",
    };
    const std::string name = kwtest::UniqueName("kwtest_event");
    auto peer = kwtest::StartPeer("/tmp");  // the default places
    ASSERT_EQ(peer->Ask("event 0 " + name + " 1 0").rfind("OK", 0), 0u);
    for (const std::string& f : files) EXPECT_TRUE(Exists(f)) << f;
    ASSERT_EQ(peer->Ask("close 0"), "OK");
    EXPECT_EQ(peer->Wait(), 0);
    // Other programs of this user may use named events too and keep the
    // files; the event itself must be gone from the table all the same.
    if (!Exists(files[2])) {
        EXPECT_FALSE(Exists(files[0]));
        EXPECT_FALSE(Exists(files[1]));
        return;
    }
    auto observer = kwtest::StartPeer("/tmp");
    const std::string table = observer->Ask("dumpfile " + files[2]);
    ASSERT_EQ(table.rfind("DATA ", 0), 0u) << table;
    std::string wide;  // the name as the table stores it: 4-byte characters
    for (char c : name) wide += std::string(1, c) + std::string(3, '\0');
    EXPECT_EQ(kwtest::FromHex(table.substr(5)).find(wide), std::string::npos);
    EXPECT_EQ(observer->Wait(), 0);
}

}  // namespace
