// Tests of where the cross-process objects keep their files: the default
// private directory "/tmp/quorvel-<uid>/" (these use the real directory, so
// they run one at a time and remove what they create), a relocated root,
// what stands at the directory's place being refused, and object names that
// could leave the directory.
// kw-test-resource-lock: machine-wide-ipc
#include "kw/zul/osdep/SharedRoot.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "CrossProcessTest.h"
#include "FileTestSupport.h"
#include "SharedFilePeer.h"
#include "ThrowSite.h"
#include "kw/zul/MessageException.h"
#include "kw/zul/osdep/Mutex.h"
#include "kw/zul/osdep/SimpleSharedMemory.h"

namespace osdep = kw::zul::osdep;
namespace zex = kw::zul::exception;
using kw::zul::AnsiString;
using kw::zul::String;

namespace {

// The real user id, which goes into directory and file names. Ownership is compared with the
// effective id further down.
const std::string kUid = std::to_string(getuid());
// Ends in a slash so that file names can be appended directly.
const std::string kDefaultDirectory = "/tmp/quorvel-" + kUid + "/";

// Uses lstat, so a symbolic link counts as existing even if its target does not.
bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

TEST(SharedRootTest, TheDefaultIsAPrivateDirectoryOfTheRealUserInTmp) {
    EXPECT_STREQ(osdep::GetSharedRoot(), "/tmp");
    EXPECT_EQ(std::string(osdep::GetSharedDirectory().c_str()), kDefaultDirectory);
}

TEST(SharedRootTest, TheSharedMemoryGuardIsOpenFromLoad) {
    // Nothing here has used shared memory yet: the library's load-time
    // initialiser made the directory and opened the guard's lock file.
    const std::string guard = kDefaultDirectory + "kw_zul_osdep_MutexSimpleSharedMemoryDummyMutex";
    // Each entry of /proc/self/fd is a link to what that descriptor has open, so a link equal to
    // the guard's path proves that this process holds the file open, not just that it exists.
    bool open = false;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        // A descriptor may be gone by the time its link is read. With an error code the read then
        // gives an empty path, which matches nothing, instead of throwing.
        std::error_code ec;
        if (std::filesystem::read_symlink(fd.path(), ec) == guard) open = true;
    }
    EXPECT_TRUE(open);
    struct stat st {};
    ASSERT_EQ(lstat(guard.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The mask keeps the set-id and sticky bits too, so the mode must be 0600 exactly. For the
    // directory below, only the group and other bits are required to be clear.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(lstat(kDefaultDirectory.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(st.st_mode & 077, 0u);
    // Referenced so that the unit, and its load-time initialiser, is linked.
    EXPECT_NO_THROW(osdep::SimpleSharedMemory::DefaultGuard());
}

TEST(SharedRootTest, AMutexLockFileLivesInThePrivateDirectory) {
    // The real directory outlives the test and is shared with other programs of this user, so the
    // name must not collide with one already there.
    const std::string name = kwtest::UniqueName("kwtest_mutex");
    const std::string file = kDefaultDirectory + "kw_zul_osdep_Mutex" + name;
    {
        osdep::Mutex m{String(AnsiString(name.c_str()))};
        EXPECT_TRUE(m.TryLock());
        m.Unlock();
    }
    EXPECT_TRUE(Exists(file));  // lock files are never removed by the library
    // The test has to remove the file itself, or each run would leave another one behind.
    unlink(file.c_str());
}

TEST(SharedRootTest, SharedMemoryLivesInThePrivateDirectory) {
    const std::string name = kwtest::UniqueName("kwtest_shm");
    const std::string file = kDefaultDirectory + name + "_ssm.ssm";
    {
        osdep::SimpleSharedMemory shm(AnsiString(name.c_str()), 10);
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        // For 10 bytes asked the file has 15: it is 5 longer than the request and not rounded up
        // to a page.
        EXPECT_EQ(st.st_size, 15);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
    // In contrast to a mutex's lock file, this one goes away with the object, its sole user.
    EXPECT_FALSE(Exists(file));
}

// In a root of its own, where no other program of this user uses named
// events, so what the files show is this test's doing alone.
TEST(SharedRootTest, NamedEventsKeepTheirFilesInThePrivateDirectory) {
    kwtest::TempDir root;
    const std::string directory = kwtest::SharedDirectoryOf(root.path()) + "/";
    const std::string files[] = {
        directory + "kw_zul_osdep_Semaphore__NamedEventCollection_" + kUid,
        directory + "kw_zul_osdep_Semaphore__NamedEventCollectionSems_" + kUid,
        directory + "_NamedEventCollection_SharedMemory_ssm.ssm",
    };
    auto peer = kwtest::StartPeer(root.path());
    // rfind with position 0 tests for a prefix: it gives 0 if the answer starts with "OK",
    // whatever follows.
    ASSERT_EQ(peer->Ask("event 0 kwtest_event 1 0").rfind("OK", 0), 0u);
    for (const std::string& f : files) EXPECT_TRUE(Exists(f)) << f;
    // Closing the only event must remove the table and both semaphore key files. They are checked
    // after the peer has ended.
    ASSERT_EQ(peer->Ask("close 0"), "OK");
    EXPECT_EQ(peer->Wait(), 0);
    for (const std::string& f : files) EXPECT_FALSE(Exists(f)) << f;
}

TEST(SharedRootTest, ARelocatedRootHoldsTheDirectory) {
    kwtest::TempDir root;
    auto peer = kwtest::StartPeer(root.path());
    ASSERT_EQ(peer->Ask("mutex 0 M"), "OK");
    ASSERT_EQ(peer->Ask("shm 0 S 10"), "OK");
    const std::string directory = root.path() + "/quorvel-" + kUid;
    EXPECT_TRUE(Exists(directory + "/kw_zul_osdep_MutexM"));
    EXPECT_TRUE(Exists(directory + "/S_ssm.ssm"));
    EXPECT_EQ(kwtest::Mode(directory), 0700);
    EXPECT_EQ(peer->Wait(), 0);
}

TEST(SharedRootTest, AnotherUserCanNeitherOpenNorLockNorBlockThisUsersObjects) {
    kwtest::TempDir root;
    // The other user has to create a directory of its own in this root, so it must be writable by
    // everyone. The sticky bit keeps users from removing each other's entries.
    ASSERT_EQ(chmod(root.path().c_str(), 01777), 0);  // a root like /tmp
    // Declared before the peers and therefore destroyed after them, when neither process is
    // running any more.
    kwtest::OtherUsersDefaultDirectory cleanUp;
    std::string why;
    auto other = kwtest::StartPeerAsOtherUser(root.path(), why);
    if (!other) GTEST_SKIP() << why;
    auto mine = kwtest::StartPeer(root.path());
    ASSERT_EQ(mine->Ask("mutex 0 M"), "OK");
    ASSERT_EQ(mine->Ask("shm 0 S 16"), "OK");
    ASSERT_EQ(mine->Ask("event 0 E 1 0").rfind("OK", 0), 0u);

    // Every file of this user's objects, the guard's included.
    const std::string directory = kwtest::SharedDirectoryOf(root.path());
    // The guard is opened at load time in the default directory, not under the relocated root, so
    // the listing below cannot find it and it is added by hand.
    std::vector<std::string> files = {kDefaultDirectory +
                                      "kw_zul_osdep_MutexSimpleSharedMemoryDummyMutex"};
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        files.push_back(entry.path().string());
    }
    // The exact count also keeps the loop below from passing on an incomplete list.
    ASSERT_EQ(files.size(), 6u);  // the guard, M, S, two key files and the table
    for (const std::string& f : files) {
        EXPECT_EQ(other->Ask("tryopen " + f), "ERR " + std::to_string(EACCES)) << f;
        EXPECT_EQ(other->Ask("dumpfile " + f), "MISSING") << f;
    }

    // Objects of the same names are that user's own: holding them blocks
    // nothing of this user's, and their states and lengths are their own.
    EXPECT_EQ(other->Ask("mutex 0 M"), "OK");
    EXPECT_EQ(other->Ask("lock 0"), "LOCKED");
    // With the mutex prefix this gives the same file name as the guard's, but in the other user's
    // directory. That user then holds it while this user creates and drops shared memory.
    EXPECT_EQ(other->Ask("mutex 1 SimpleSharedMemoryDummyMutex"), "OK");
    EXPECT_EQ(other->Ask("lock 1"), "LOCKED");
    EXPECT_EQ(other->Ask("shm 0 S 32"), "OK");
    EXPECT_EQ(other->Ask("event 0 E 1 1").rfind("OK", 0), 0u);
    // The other user still holds its own M here, so success shows that the two locks are separate.
    EXPECT_EQ(mine->Ask("trylock 0"), "TRUE");
    EXPECT_EQ(mine->Ask("unlock 0"), "UNLOCKED 0");
    EXPECT_EQ(mine->Ask("shm 1 S2 10"), "OK");
    EXPECT_EQ(mine->Ask("dropshm 1"), "OK");
    EXPECT_EQ(mine->Ask("event 1 F 1 0").rfind("OK", 0), 0u);
    // The last number of the event command is the initial state: this user made E with 0 and the
    // other with 1. Each must still see its own value.
    EXPECT_EQ(mine->Ask("signaled 0"), "FALSE");
    EXPECT_EQ(other->Ask("signaled 0"), "TRUE");

    struct stat st {};
    ASSERT_EQ(lstat(kwtest::SharedDirectoryOf(root.path()).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, geteuid());
    const std::string theirs = root.path() + "/quorvel-" + std::to_string(kwtest::kOtherUid);
    ASSERT_EQ(lstat(theirs.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kwtest::kOtherUid);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(other->Wait(), 0);
    EXPECT_EQ(mine->Wait(), 0);
}

// Something other than this user's private directory at its place.
struct UnsafeDirectory {
    // Also becomes the last part of the test's name, so it must be unique and hold only letters,
    // digits and underscores.
    const char* name;
    // Set where the case changes a file's owner, which takes root.
    bool needsRoot;
    // Makes it at path (the private directory's path without '/') in root.
    std::function<void(const std::string& root, const std::string& path)> make;
    // The line the refusal is expected to come from: 27 where the place is not a directory itself,
    // 37 where it is one with the wrong owner or mode.
    int32_t line;
};

// Names the case in test listings.
void PrintTo(const UnsafeDirectory& c, std::ostream* os) { *os << c.name; }

class SharedRootUnsafeTest : public ::testing::TestWithParam<UnsafeDirectory> {};

TEST_P(SharedRootUnsafeTest, IsRefusedByEveryObjectAndLeftAsItWas) {
    const UnsafeDirectory& c = GetParam();
    if (c.needsRoot && geteuid() != 0) GTEST_SKIP() << "needs root to make another user's files";
    kwtest::TempDir root;
    const std::string path = root.path() + "/quorvel-" + kUid;
    c.make(root.path(), path);
    struct stat before {};
    // A failed assertion inside make ends only make, so this also stops the test if nothing was
    // put in place.
    ASSERT_EQ(lstat(path.c_str(), &before), 0);

    auto peer = kwtest::StartPeer(root.path());
    // The trailing space closes the line number, so that 27 does not also match 270.
    const std::string refusal = "EXC kw::zul::osdep::PosixError kw/zul/osdep/CreateSharedUnixDir:" +
                                std::to_string(c.line) + " ";
    // All three commands go to one process, so the refusal has to repeat: an earlier failure must
    // neither end the peer nor let a later object through.
    for (const char* command : {"mutex 0 M", "shm 0 S 10", "event 0 E 1 0"}) {
        const std::string answer = peer->Ask(command);
        EXPECT_EQ(answer.rfind(refusal, 0), 0u) << command << ": " << answer;
    }
    EXPECT_EQ(peer->Wait(), 0);

    struct stat after {};
    ASSERT_EQ(lstat(path.c_str(), &after), 0);
    // The same inode, mode and owner mean that the entry was neither replaced nor repaired.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    // A link is not a directory to lstat, so the link case skips this; the check of "target" below
    // covers it.
    if (S_ISDIR(after.st_mode)) {
        EXPECT_TRUE(std::filesystem::is_empty(path)) << "files were made in it";
    }
    EXPECT_FALSE(Exists(root.path() + "/target/kw_zul_osdep_MutexM"));
}

void MakeDirectory(const std::string& path, mode_t mode) {
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    // The mode given to mkdir is reduced by the umask: with 022, 0770 would become 0750. chmod
    // sets the bits exactly.
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Places, SharedRootUnsafeTest,
    ::testing::Values(
        UnsafeDirectory{"OpenToOthers", false,
                        [](const std::string&, const std::string& p) { MakeDirectory(p, 0755); },
                        37},
        UnsafeDirectory{"WorldWritableSticky", false,
                        [](const std::string&, const std::string& p) { MakeDirectory(p, 01777); },
                        37},
        UnsafeDirectory{"OpenToTheGroup", false,
                        [](const std::string&, const std::string& p) { MakeDirectory(p, 0770); },
                        37},
        UnsafeDirectory{"ALinkToAPrivateDirectory", false,
                        [](const std::string& r, const std::string& p) {
                            // The target itself has the right owner and mode, so being reached
                            // through a link is the only ground for refusal.
                            MakeDirectory(r + "/target", 0700);
                            ASSERT_EQ(symlink((r + "/target").c_str(), p.c_str()), 0);
                        },
                        27},
        UnsafeDirectory{"AFile", false,
                        [](const std::string&, const std::string& p) { kwtest::WriteFile(p, ""); },
                        27},
        UnsafeDirectory{"AnotherUsersDirectory", true,
                        [](const std::string&, const std::string& p) {
                            // The mode is the right one, which leaves the owner as the only thing
                            // wrong.
                            MakeDirectory(p, 0700);
                            ASSERT_EQ(chown(p.c_str(), kwtest::kOtherUid, kwtest::kOtherGid), 0);
                        },
                        37}),
    [](const ::testing::TestParamInfo<UnsafeDirectory>& info) { return info.param.name; });

struct BadName {
    const char* name;
    // A std::string, since one case has a null character inside: it is built with length 3, and a
    // plain C string would end after "a".
    std::string text;
};

// Names the case in test listings.
void PrintTo(const BadName& c, std::ostream* os) { *os << c.name; }

// The name is refused before any file is touched.
class SharedRootNameTest : public ::testing::TestWithParam<BadName> {};

TEST_P(SharedRootNameTest, IsRefusedForMutexesAndSharedMemory) {
    const std::string& text = GetParam().text;
    // Passes the length along, so that the embedded null reaches the check instead of cutting the
    // name short.
    const AnsiString narrow(text.data(), text.size());
    // The braces in the lambda matter: with parentheses, the line would declare a function m with
    // a parameter called narrow, and no mutex would be made.
    kwtest::ExpectThrowAt<zex::InvalidArgument2>(
        [&] { osdep::Mutex m{String(narrow)}; }, "kw/zul/osdep/Mutex", 401,
        "Invalid argument(s): A name of a shared object may not contain '/' or a null "
        "character, nor be \".\" or \"..\".");
    kwtest::ExpectThrowAt<zex::InvalidArgument2>([&] { osdep::SimpleSharedMemory shm(narrow, 10); },
                                                 "kw/zul/osdep/SimpleSharedMemory", 480);
}

INSTANTIATE_TEST_SUITE_P(
    Names, SharedRootNameTest,
    ::testing::Values(BadName{"Dot", "."}, BadName{"DotDot", ".."}, BadName{"Slash", "a/b"},
                      BadName{"UpAndOut", "../../etc/x"}, BadName{"LeadingSlash", "/x"},
                      BadName{"NullCharacter", std::string("a\0b", 3)}),
    [](const ::testing::TestParamInfo<BadName>& info) { return std::string(info.param.name); });

TEST(SharedRootTest, NamesWithDotsInsideAreFine) {
    kwtest::TempDir root;
    auto peer = kwtest::StartPeer(root.path());
    // Dots are refused only where they make up the whole name, as "." or "..". Inside a longer
    // name such as "a.b..c" or "...x" they cannot lead out of the directory.
    EXPECT_EQ(peer->Ask("mutex 0 a.b..c"), "OK");
    EXPECT_EQ(peer->Ask("shm 0 ...x 10"), "OK");
    EXPECT_EQ(peer->Wait(), 0);
}

}  // namespace
