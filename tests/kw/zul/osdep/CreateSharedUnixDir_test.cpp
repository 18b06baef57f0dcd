// Tests of making and checking a user's private directory: its mode, what
// may already stand at the path, and processes that make it at the same
// time. What fails the check must be refused and left as it was.
#include "kw/zul/osdep/CreateSharedUnixDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "FileTestSupport.h"
#include "SharedFilePeer.h"
#include "TestSupport.h"
#include "kw/zul/osdep/OSException.h"

namespace osdep = kw::zul::osdep;
using kwtest::Wide;

namespace {

// Each case sets up a path under the fixture's temporary directory, calls CreateSharedUnixDir on
// it and then looks at what stands there. Refusals go through ExpectRefused, which pins the source
// name, line and error number of the PosixError; Lstat then shows that the refused object was not
// altered. The last two cases drive peer processes by text commands, one for simultaneous creation
// and one for a second user.
constexpr const char* kSource = "kw/zul/osdep/CreateSharedUnixDir";
// These two lines are matched exactly against PosixError::GetLine, so they must move with the
// source they name. The other user's case spells 27 out in its expected text and has to change
// too.
constexpr int32_t kNotADirectoryLine = 27;
constexpr int32_t kUnsafeLine = 37;

class CreateSharedDir : public kwtest::TempDirTest {
protected:
    // Expects the directory at path to be refused at line with code.
    static void ExpectRefused(const std::string& path, int32_t line, int code) {
        // Closing the result keeps an unexpected success from leaking a descriptor before the
        // failure is recorded. An exception of another type is not caught here and fails the test
        // by itself.
        try {
            close(osdep::CreateSharedUnixDir(Wide(path)));
            ADD_FAILURE() << path << " accepted";
        } catch (const osdep::PosixError& e) {
            EXPECT_STREQ(e.GetFile(), kSource);
            EXPECT_EQ(e.GetLine(), line);
            EXPECT_EQ(e.GetCode(), code);
            if (line == kUnsafeLine) {
                // The message is expected to hold the path without its trailing slashes:
                // ".../theirs/" is searched for as ".../theirs".
                const std::string named = path.substr(0, path.find_last_not_of('/') + 1);
                EXPECT_NE(std::string(e.what()).find(named), std::string::npos) << e.what();
            }
        }
    }
    static struct stat Lstat(const std::string& path) {
        // lstat reports a link itself, not its target, which the link case relies on. The zeroed
        // struct gives a failed call a defined result.
        struct stat st {};
        EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
        return st;
    }
};

TEST_F(CreateSharedDir, MakesAPrivateDirectoryAndReturnsItsDescriptor) {
    // With no mask bits set, the 0700 found below must come from the creating code and not from
    // the caller's umask.
    kwtest::ScopedUmask mask(0);
    const int fd = osdep::CreateSharedUnixDir(Wide(P("quorvel-1/")));
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    struct stat byFd {};
    ASSERT_EQ(fstat(fd, &byFd), 0);
    const struct stat byPath = Lstat(P("quorvel-1"));
    EXPECT_EQ(byFd.st_ino, byPath.st_ino);
    EXPECT_TRUE(S_ISDIR(byPath.st_mode));
    EXPECT_EQ(byPath.st_mode & 07777, 0700u);
    EXPECT_EQ(byPath.st_uid, geteuid());
    close(fd);
    // Present: used again, with or without the trailing '/'.
    close(osdep::CreateSharedUnixDir(Wide(P("quorvel-1"))));
    close(osdep::CreateSharedUnixDir(kw::zul::AnsiString(P("quorvel-1/").c_str())));
}

TEST_F(CreateSharedDir, AMissingParentIsAFailure) {
    ExpectRefused(P("missing/quorvel/"), kNotADirectoryLine, ENOENT);
    EXPECT_FALSE(kwtest::Exists(P("missing")));
}

TEST_F(CreateSharedDir, ALinkOrAFileAtThePathIsRefusedAndLeftAlone) {
    ASSERT_EQ(mkdir(P("private").c_str(), 0700), 0);
    ASSERT_EQ(symlink(P("private").c_str(), P("link").c_str()), 0);
    // The first link leads to a directory that would pass if followed, the second to nothing.
    // Refusing both, with or without the final slash, shows that the link itself is judged.
    ASSERT_EQ(symlink(P("nothing").c_str(), P("dangling").c_str()), 0);
    kwtest::WriteFile(P("file"), "content");
    ExpectRefused(P("link/"), kNotADirectoryLine, ENOTDIR);
    ExpectRefused(P("link"), kNotADirectoryLine, ENOTDIR);
    ExpectRefused(P("dangling/"), kNotADirectoryLine, ENOTDIR);
    ExpectRefused(P("file/"), kNotADirectoryLine, ENOTDIR);
    EXPECT_TRUE(S_ISLNK(Lstat(P("link")).st_mode));
    EXPECT_FALSE(kwtest::Exists(P("nothing")));
    EXPECT_EQ(kwtest::ReadFile(P("file")), "content");
}

TEST_F(CreateSharedDir, ADirectoryOpenToGroupOrOthersIsRefusedAndNotChanged) {
    // Each mode grants group or others at least one bit, down to 0701 with just search for others.
    for (const mode_t mode : {0701, 0710, 0750, 0755, 0777, 01777, 0707}) {
        const std::string path = P(kwtest::Numbered("d", mode));
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
        // mkdir filters its mode through the umask, so chmod sets the exact bits.
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        SCOPED_TRACE(path);
        ExpectRefused(path + "/", kUnsafeLine, EPERM);
        EXPECT_EQ(Lstat(path).st_mode & 07777, mode);
    }
}

TEST_F(CreateSharedDir, ProcessesCreatingTheSameDirectoriesAtOnceAllSucceed) {
    auto a = kwtest::StartSharedFilePeer();
    auto b = kwtest::StartSharedFilePeer();
    a->Send("createdirs " + dir_.path() + " 200");
    // Both commands are sent before either answer is read; waiting for the first answer here would
    // run the peers one after the other.
    b->Send("createdirs " + dir_.path() + " 200");
    EXPECT_EQ(a->ReadLine().value_or(""), "OK");
    EXPECT_EQ(b->ReadLine().value_or(""), "OK");
    EXPECT_EQ(kwtest::Mode(P("d0")), 0700);
    EXPECT_EQ(kwtest::Mode(P("d199")), 0700);
}

TEST_F(CreateSharedDir, ADirectoryOfAnotherUserIsRefusedAndNotChanged) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make another user's directory";
    ASSERT_EQ(mkdir(P("theirs").c_str(), 0700), 0);
    // The mode stays 0700, so the owner is the only thing left to refuse.
    ASSERT_EQ(chown(P("theirs").c_str(), kwtest::kOtherUid, kwtest::kOtherGid), 0);
    ExpectRefused(P("theirs/"), kUnsafeLine, EPERM);
    const struct stat st = Lstat(P("theirs"));
    EXPECT_EQ(st.st_uid, kwtest::kOtherUid);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // And the other way round: that user refuses this user's directory.
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
    // The parent is now searchable by everyone, so the EACCES below comes from this 0700 directory
    // and not from the path above it.
    close(osdep::CreateSharedUnixDir(Wide(P("mine/"))));
    auto other = kwtest::StartSharedFilePeer();
    ASSERT_EQ(other->Ask("asuser " + std::to_string(kwtest::kOtherUid) + " " +
                         std::to_string(kwtest::kOtherGid)),
              "OK");
    // It cannot even open it.
    EXPECT_EQ(
        other->Ask("createdir " + P("mine/")),
        std::string("EXC kw::zul::osdep::PosixError ") + kSource + ":27 " + std::to_string(EACCES));
    EXPECT_EQ(other->Ask("createfile " + P("mine/f")),
              "EXC kw::zul::osdep::PosixError kw/zul/osdep/CreateSharedUnixFile:50 " +
                  std::to_string(EACCES));
    EXPECT_EQ(Lstat(P("mine")).st_mode & 07777, 0700u);
}

}  // namespace
