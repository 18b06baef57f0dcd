// Tests of opening a file that every user can use: the mode of a new file,
// existing files left as they are, and names planted to redirect the open.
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

constexpr const char* kSource = "kw/zul/osdep/CreateSharedUnixFile";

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
            EXPECT_EQ(e.GetLine(), 50);
            return e.GetCode();
        }
    }
};

TEST_F(CreateSharedFile, ANewFileIsReadableAndWritableByAllWhateverTheMask) {
    kwtest::ScopedUmask mask(077);
    int fd = osdep::CreateSharedUnixFile(kw::zul::AnsiString(P("f").c_str()));
    EXPECT_EQ(kwtest::Mode(P("f")), 0666);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_ACCMODE, O_RDWR);
    close(fd);
}

TEST_F(CreateSharedFile, AnExistingFileIsOpenedAsItIs) {
    kwtest::WriteFile(P("f"), "content");
    ASSERT_EQ(chmod(P("f").c_str(), 0600), 0);
    EXPECT_EQ(OpenError(P("f")), 0);
    EXPECT_EQ(kwtest::Mode(P("f")), 0600);
    EXPECT_EQ(kwtest::ReadFile(P("f")), "content");
}

TEST_F(CreateSharedFile, ALinkAtThePathIsRefusedAndItsTargetLeftAlone) {
    kwtest::WriteFile(P("target"), "private");
    ASSERT_EQ(chmod(P("target").c_str(), 0600), 0);
    ASSERT_EQ(symlink(P("target").c_str(), P("link").c_str()), 0);
    ASSERT_EQ(symlink(P("nothing").c_str(), P("dangling").c_str()), 0);

    EXPECT_EQ(OpenError(P("link")), ELOOP);
    EXPECT_EQ(kwtest::Mode(P("target")), 0600);
    EXPECT_EQ(kwtest::ReadFile(P("target")), "private");
    EXPECT_EQ(OpenError(P("dangling")), ELOOP);
    EXPECT_FALSE(kwtest::Exists(P("nothing")));
}

TEST_F(CreateSharedFile, AnythingButARegularFileIsRefused) {
    ASSERT_EQ(mkfifo(P("pipe").c_str(), 0666), 0);
    ASSERT_EQ(mkdir(P("dir").c_str(), 0777), 0);
    EXPECT_EQ(OpenError(P("pipe")), EINVAL);
    EXPECT_EQ(OpenError(P("dir")), EISDIR);
    EXPECT_EQ(OpenError(P("missing/f")), ENOENT);
}

TEST_F(CreateSharedFile, AHardLinkToAnotherFileIsRefused) {
    kwtest::WriteFile(P("target"), "private");
    ASSERT_EQ(chmod(P("target").c_str(), 0600), 0);
    ASSERT_EQ(link(P("target").c_str(), P("planted").c_str()), 0);
    EXPECT_EQ(OpenError(P("planted")), EINVAL);
    EXPECT_EQ(kwtest::Mode(P("target")), 0600);
    // With its other name gone, the file is an ordinary shared file again.
    ASSERT_EQ(unlink(P("target").c_str()), 0);
    EXPECT_EQ(OpenError(P("planted")), 0);
}

// Files of another user in a shared directory. Needs root, to run the peer
// as that user.
class CreateSharedFileOfAnotherUser : public CreateSharedFile {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
        ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
        shared_ = P("shared");
        ASSERT_EQ(mkdir(shared_.c_str(), 01777), 0);
        ASSERT_EQ(chmod(shared_.c_str(), 01777), 0);
        other_ = kwtest::StartSharedFilePeer();
        ASSERT_EQ(other_->Ask("asuser " + std::to_string(kwtest::kOtherUid) + " " +
                              std::to_string(kwtest::kOtherGid)),
                  "OK");
    }

    std::string shared_;
    std::unique_ptr<kwtest::PeerProcess> other_;
};

TEST_F(CreateSharedFileOfAnotherUser, ItOpensAFileThisUserMade) {
    const std::string path = shared_ + "/mine";
    ASSERT_EQ(OpenError(path), 0);
    EXPECT_EQ(other_->Ask("createfile " + path), "MODE 666");
}

TEST_F(CreateSharedFileOfAnotherUser, ThisUserOpensTheOthersFileWithoutChangingIt) {
    const std::string path = shared_ + "/theirs";
    ASSERT_EQ(other_->Ask("createfile " + path), "MODE 666");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kwtest::kOtherUid);
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);  // as if its owner had narrowed it
    EXPECT_EQ(OpenError(path), 0);
    EXPECT_EQ(kwtest::Mode(path), 0644);
}

}  // namespace
