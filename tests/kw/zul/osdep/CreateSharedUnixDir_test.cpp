// Tests of creating a directory that every user can use: its mode, the
// trailing-slash rule, what may already stand at the path, and processes
// that create it at the same time.
#include "kw/zul/osdep/CreateSharedUnixDir.h"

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

constexpr const char* kSource = "kw/zul/osdep/CreateSharedUnixDir";

class CreateSharedDir : public kwtest::TempDirTest {
protected:
    static void ExpectNotADirectory(const std::string& path, int code) {
        try {
            osdep::CreateSharedUnixDir(Wide(path));
            ADD_FAILURE() << path << " accepted";
        } catch (const osdep::PosixError& e) {
            EXPECT_STREQ(e.GetFile(), kSource);
            EXPECT_EQ(e.GetLine(), 27);
            EXPECT_EQ(e.GetCode(), code);
        }
    }
};

TEST_F(CreateSharedDir, CreatesASharedStickyDirectoryWhateverTheMask) {
    kwtest::ScopedUmask mask(077);
    osdep::CreateSharedUnixDir(Wide(P("quorvel/")));
    EXPECT_EQ(kwtest::Mode(P("quorvel")), 01777);
    osdep::CreateSharedUnixDir(Wide(P("quorvel/")));  // present: fine
    EXPECT_EQ(kwtest::Mode(P("quorvel")), 01777);
}

TEST_F(CreateSharedDir, CreatesMissingParentsPrivately) {
    kwtest::ScopedUmask mask(0);
    osdep::CreateSharedUnixDir(Wide(P("a/b/")));
    EXPECT_EQ(kwtest::Mode(P("a")), 0700);
    EXPECT_EQ(kwtest::Mode(P("a/b")), 01777);
}

TEST_F(CreateSharedDir, WithoutATrailingSlashAMissingDirectoryIsNotCreated) {
    ExpectNotADirectory(P("q"), ENOENT);
    EXPECT_FALSE(kwtest::Exists(P("q")));
}

TEST_F(CreateSharedDir, AnExistingDirectoryOfThisUserBecomesShared) {
    ASSERT_EQ(mkdir(P("d").c_str(), 0700), 0);
    osdep::CreateSharedUnixDir(Wide(P("d")));
    EXPECT_EQ(kwtest::Mode(P("d")), 01777);
}

TEST_F(CreateSharedDir, ALinkOrAFileAtThePathIsRefused) {
    ASSERT_EQ(mkdir(P("private").c_str(), 0700), 0);
    ASSERT_EQ(symlink(P("private").c_str(), P("link").c_str()), 0);
    kwtest::WriteFile(P("file"), "");
    ExpectNotADirectory(P("link/"), ENOTDIR);
    ExpectNotADirectory(P("link"), ENOTDIR);
    EXPECT_EQ(kwtest::Mode(P("private")), 0700);
    ExpectNotADirectory(P("file/"), ENOTDIR);
}

TEST_F(CreateSharedDir, ProcessesCreatingTheSameDirectoriesAtOnceAllSucceed) {
    auto a = kwtest::StartSharedFilePeer();
    auto b = kwtest::StartSharedFilePeer();
    a->Send("createdirs " + dir_.path() + " 200");
    b->Send("createdirs " + dir_.path() + " 200");
    EXPECT_EQ(a->ReadLine().value_or(""), "OK");
    EXPECT_EQ(b->ReadLine().value_or(""), "OK");
    EXPECT_EQ(kwtest::Mode(P("d0")), 01777);
    EXPECT_EQ(kwtest::Mode(P("d199")), 01777);
}

TEST_F(CreateSharedDir, ADirectoryOfAnotherUserIsUsedAsItIs) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make another user's directory";
    ASSERT_EQ(mkdir(P("theirs").c_str(), 0755), 0);
    ASSERT_EQ(chown(P("theirs").c_str(), kwtest::kOtherUid, kwtest::kOtherGid), 0);
    osdep::CreateSharedUnixDir(Wide(P("theirs/")));
    EXPECT_EQ(kwtest::Mode(P("theirs")), 0755);

    // And the other way round: that user accepts this user's shared directory.
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
    osdep::CreateSharedUnixDir(Wide(P("mine/")));
    auto other = kwtest::StartSharedFilePeer();
    ASSERT_EQ(other->Ask("asuser " + std::to_string(kwtest::kOtherUid) + " " +
                         std::to_string(kwtest::kOtherGid)),
              "OK");
    EXPECT_EQ(other->Ask("createdir " + P("mine/")), "OK");
    EXPECT_EQ(other->Ask("createfile " + P("mine/f")), "MODE 666");
}

}  // namespace
