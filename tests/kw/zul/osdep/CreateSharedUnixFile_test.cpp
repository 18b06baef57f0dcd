// Tests of opening a file that the processes of one user share: the mode of
// a new file, which existing files are used, and names planted to redirect
// the open, all left as they are.
#include "kw/zul/osdep/CreateSharedUnixFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "FileTestSupport.h"
#include "SharedFilePeer.h"
#include "TestSupport.h"
#include "kw/zul/osdep/OSException.h"

namespace osdep = kw::zul::osdep;

namespace {

// Each case prepares a file, link or other object, opens it through CreateSharedUnixFile and
// checks both the outcome and the state left behind. OpenError turns an open into a plain error
// number, 0 for success, and closes the descriptor at once. The derived fixture adds a directory
// writable by all and a peer process running as a second user, so that ownership is tested in both
// directions.
constexpr const char* kSource = "kw/zul/osdep/CreateSharedUnixFile";
// Every refusal in these tests is expected from this one line, so only the error number tells the
// causes apart. The literal 50 in the peer's expected answer must change with it, here and in the
// directory tests.
constexpr int32_t kOpenLine = 50;

class CreateSharedFile : public kwtest::TempDirTest {
protected:
    // Opens path, closing the descriptor again; the failure's error number,
    // or 0 when it opened.
    static int OpenError(const std::string& path) {
        try {
            close(osdep::CreateSharedUnixFile(kw::zul::AnsiString(path.c_str())));
            return 0;
        } catch (const osdep::PosixError& e) {
            EXPECT_STREQ(e.GetFile(), kSource);
            EXPECT_EQ(e.GetLine(), kOpenLine);
            return e.GetCode();
        }
    }
};

TEST_F(CreateSharedFile, ANewFileIsTheOwnersOnlyWhateverTheMask) {
    // The mask 0277 is the telling one: 0600 filtered by it would be 0400, without the owner's
    // write bit. Getting 0600 there means that the mode does not depend on the mask.
    for (const mode_t mask : {mode_t{0}, mode_t{077}, mode_t{0277}}) {
        kwtest::ScopedUmask scoped(mask);
        const std::string path = P(kwtest::Numbered("f", mask));
        int fd = osdep::CreateSharedUnixFile(kw::zul::AnsiString(path.c_str()));
        EXPECT_EQ(kwtest::Mode(path), 0600) << mask;
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
        EXPECT_EQ(fcntl(fd, F_GETFL) & O_ACCMODE, O_RDWR);
        close(fd);
    }
}

TEST_F(CreateSharedFile, ANameIsOpenedInTheGivenDirectory) {
    ASSERT_EQ(mkdir(P("d").c_str(), 0700), 0);
    const int dir = open(P("d").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    // The name is relative to dir, so the file must appear as d/f and not beside d.
    const int fd = osdep::CreateSharedUnixFileAt(dir, kw::zul::AnsiString("f"));
    close(fd);
    close(dir);
    EXPECT_EQ(kwtest::Mode(P("d/f")), 0600);
    EXPECT_FALSE(kwtest::Exists(P("f")));
}

TEST_F(CreateSharedFile, AnExistingPrivateFileIsOpenedAsItIs) {
    kwtest::WriteFile(P("f"), "content");
    // The explicit chmod makes the starting mode independent of the umask in force when the file
    // was written.
    ASSERT_EQ(chmod(P("f").c_str(), 0600), 0);
    EXPECT_EQ(OpenError(P("f")), 0);
    EXPECT_EQ(kwtest::Mode(P("f")), 0600);
    EXPECT_EQ(kwtest::ReadFile(P("f")), "content");
}

TEST_F(CreateSharedFile, AnExistingFileOpenToGroupOrOthersIsRefusedAndNotChanged) {
    // All of these include the owner's 0600; only the extra group or other bits, as little as read
    // for others in 0604, cause the refusal.
    for (const mode_t mode : {0640, 0604, 0660, 0666}) {
        const std::string path = P(kwtest::Numbered("f", mode));
        kwtest::WriteFile(path, "content");
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        EXPECT_EQ(OpenError(path), EPERM) << mode;
        EXPECT_EQ(kwtest::Mode(path), static_cast<int>(mode));
    }
}

TEST_F(CreateSharedFile, ALinkAtThePathIsRefusedAndItsTargetLeftAlone) {
    kwtest::WriteFile(P("target"), "private");
    ASSERT_EQ(chmod(P("target").c_str(), 0600), 0);
    ASSERT_EQ(symlink(P("target").c_str(), P("link").c_str()), 0);
    ASSERT_EQ(symlink(P("nothing").c_str(), P("dangling").c_str()), 0);

    // The target is a private file of this user that would open under its own name, so ELOOP is
    // due to the link alone.
    EXPECT_EQ(OpenError(P("link")), ELOOP);
    EXPECT_EQ(kwtest::Mode(P("target")), 0600);
    EXPECT_EQ(kwtest::ReadFile(P("target")), "private");
    EXPECT_EQ(OpenError(P("dangling")), ELOOP);
    // An open that creates missing files and follows links would have made this target.
    EXPECT_FALSE(kwtest::Exists(P("nothing")));
}

TEST_F(CreateSharedFile, AnythingButARegularFileIsRefused) {
    ASSERT_EQ(mkfifo(P("pipe").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(P("dir").c_str(), 0700), 0);
    // The pipe has the accepted mode 0600, so its type is what rules it out. A directory already
    // fails with EISDIR when opened for writing.
    EXPECT_EQ(OpenError(P("pipe")), EINVAL);
    EXPECT_EQ(OpenError(P("dir")), EISDIR);
    EXPECT_EQ(OpenError(P("missing/f")), ENOENT);
}

TEST_F(CreateSharedFile, AMultiplyLinkedFileIsRefused) {
    kwtest::WriteFile(P("target"), "private");
    ASSERT_EQ(chmod(P("target").c_str(), 0600), 0);
    // Both names now share one inode with a link count of 2, so either name is refused although
    // owner and mode are right. Removing one brings the count back to 1.
    ASSERT_EQ(link(P("target").c_str(), P("planted").c_str()), 0);
    EXPECT_EQ(OpenError(P("planted")), EINVAL);
    EXPECT_EQ(OpenError(P("target")), EINVAL);
    EXPECT_EQ(kwtest::ReadFile(P("target")), "private");
    // With its other name gone, the file is an ordinary private file again.
    ASSERT_EQ(unlink(P("target").c_str()), 0);
    EXPECT_EQ(OpenError(P("planted")), 0);
}

// Files of another user. Needs root, to make them and to run the peer as
// that user.
class CreateSharedFileOfAnotherUser : public CreateSharedFile {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so the bodies can rely on other_
        // being set.
        if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
        // The second user needs search permission here to reach the shared directory below.
        ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
        shared_ = P("shared");
        ASSERT_EQ(mkdir(shared_.c_str(), 01777), 0);
        // mkdir applies the umask: with 022, 01777 would become 01755 and the second user could
        // not create files here. chmod restores the full mode.
        ASSERT_EQ(chmod(shared_.c_str(), 01777), 0);
        other_ = kwtest::StartSharedFilePeer();
        ASSERT_EQ(other_->Ask("asuser " + std::to_string(kwtest::kOtherUid) + " " +
                              std::to_string(kwtest::kOtherGid)),
                  "OK");
    }

    std::string shared_;
    // The peer keeps the second user's identity after the asuser command, so later requests in the
    // test run as that user.
    std::unique_ptr<kwtest::PeerProcess> other_;
};

TEST_F(CreateSharedFileOfAnotherUser, ThisUsersFileIsClosedToIt) {
    const std::string path = shared_ + "/mine";
    ASSERT_EQ(OpenError(path), 0);
    // The directory lets the peer through, so EACCES comes from the file's own 0600 mode.
    EXPECT_EQ(other_->Ask("createfile " + path), std::string("EXC kw::zul::osdep::PosixError ") +
                                                     kSource + ":50 " + std::to_string(EACCES));
}

TEST_F(CreateSharedFileOfAnotherUser, ItsFileIsRefusedAndNotChanged) {
    const std::string path = shared_ + "/theirs";
    ASSERT_EQ(other_->Ask("createfile " + path), "MODE 600");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kwtest::kOtherUid);
    // Mode 0600 is acceptable in itself and root is not stopped by permission bits, so EPERM here
    // reflects the foreign owner.
    EXPECT_EQ(OpenError(path), EPERM);
    EXPECT_EQ(kwtest::Mode(path), 0600);
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kwtest::kOtherUid);
}

}  // namespace
