// Tests of paths, directories and files: the path text rules, the
// file-system operations with their failures, and the tree operations'
// handling of links and pattern characters.
#include "kw/zul/osdep/path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "FileTestSupport.h"
#include "TestSupport.h"
#include "ThrowSite.h"
#include "kw/zul/MessageException.h"
#include "kw/zul/osdep/OSException.h"

namespace osdep = kw::zul::osdep;
namespace ex = kw::zul::exception;
using kwtest::ExpectThrowAt;
using kwtest::Text;
using kwtest::Wide;

// --- A write shim: records the sizes of the writes made while recording is
// on, so a test can see how a copy is cut into chunks. Defined in the test
// program, it takes the place of the C library's write for the code linked
// into it.
namespace {
// Off by default, so only the copy under test is recorded. It is atomic because the shim may run
// on whichever thread calls write.
std::atomic<bool> g_recordWrites{false};
std::mutex g_writesLock;
std::vector<size_t> g_writes;  // (g_writesLock)
}  // namespace

// Goes to the kernel through syscall, since calling write here would recurse. Results and errno
// reach the caller as usual. What is recorded is the size asked for, noted before the call, not
// the number of bytes written. Descriptors 0 to 2 are left out, so test output does not mix with
// the chunk sizes.
extern "C" ssize_t write(int fd, const void* buffer, size_t n) {
    if (g_recordWrites.load() && fd > 2) {
        std::lock_guard<std::mutex> hold(g_writesLock);
        g_writes.push_back(n);
    }
    return syscall(SYS_write, fd, buffer, n);
}

namespace {

// The file name that the exceptions are expected to carry, without an extension.
constexpr const char* kPath = "kw/zul/osdep/path";

struct TextCase {
    const char* in;
    const char* out;
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << '"' << c.in << "\" -> \"" << c.out << '"';
}

class ParentPath : public ::testing::TestWithParam<TextCase> {};

TEST_P(ParentPath, RemovesTheLastComponent) {
    EXPECT_EQ(Text(osdep::GetParentPath(Wide(GetParam().in))), GetParam().out);
}

// A trailing slash counts as an empty last component, so "/a/b/" gives "/a/b". The whole run of
// slashes before the removed component goes too, as in "/a//b" to "/a", unless nothing but slashes
// is left: "//a" keeps "//". A path without a slash has an empty parent.
INSTANTIATE_TEST_SUITE_P(Table, ParentPath,
                         ::testing::Values(TextCase{"", ""}, TextCase{"///", "///"},
                                           TextCase{"/", "/"}, TextCase{"/a", "/"},
                                           TextCase{"/a/b", "/a"}, TextCase{"/a//b", "/a"},
                                           TextCase{"/a/b/", "/a/b"}, TextCase{"/a/b//", "/a/b"},
                                           TextCase{"a", ""}, TextCase{"a/b", "a"},
                                           TextCase{"//a", "//"}));

class FileName : public ::testing::TestWithParam<TextCase> {};

TEST_P(FileName, IsTheTextAfterTheLastSlash) {
    EXPECT_EQ(Text(osdep::GetFileName(Wide(GetParam().in))), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Table, FileName,
                         ::testing::Values(TextCase{"/a/b", "b"}, TextCase{"b", "b"},
                                           TextCase{"/a/", ""}, TextCase{"", ""},
                                           TextCase{"/a/b.c.d", "b.c.d"}));

class Normalize : public ::testing::TestWithParam<TextCase> {};

TEST_P(Normalize, ResolvesDotComponents) {
    EXPECT_EQ(Text(osdep::NormalizePath(Wide(GetParam().in))), GetParam().out);
}

// An empty result means the path was refused: it is relative, climbs above the root as
// "/a/../../b" does, or has a component of three dots. Doubled slashes are kept in "/a//b". A
// final slash survives, so "/a/b/../" gives "/a/" but "/a/b/.." gives "/a". In
// "/a/b/c/../../d/./e/" the two ".." drop c and then b, and the "." vanishes, which leaves
// "/a/d/e/".
INSTANTIATE_TEST_SUITE_P(
    Table, Normalize,
    ::testing::Values(TextCase{"/a/b/../c", "/a/c"}, TextCase{"/a/./b/", "/a/b/"},
                      TextCase{"/a/../../b", ""}, TextCase{"/a/.../b", ""}, TextCase{"x/./y", ""},
                      TextCase{"x", ""}, TextCase{"", ""}, TextCase{"/a/b", "/a/b"},
                      TextCase{"/a//b", "/a//b"}, TextCase{"/.", "/"}, TextCase{"/a/b/..", "/a"},
                      TextCase{"/a/b/../", "/a/"}, TextCase{"/a/.hidden/b", "/a/.hidden/b"},
                      TextCase{"/..", ""}, TextCase{"/a//./", "/a//"}, TextCase{"/a//.", "/a"},
                      TextCase{"/a/b/.../..", ""}, TextCase{"/a/..b/c.", "/a/..b/c."},
                      TextCase{"/a/b/c/../../d/./e/", "/a/d/e/"}, TextCase{"/a/b/../../..", ""}));

struct CombineCase {
    const char* left;
    const char* right;
    const char* out;
};

void PrintTo(const CombineCase& c, std::ostream* os) {
    *os << '"' << c.left << "\" + \"" << c.right << "\" -> \"" << c.out << '"';
}

class Combine : public ::testing::TestWithParam<CombineCase> {};

TEST_P(Combine, JoinsWithOneSlash) {
    const CombineCase& c = GetParam();
    EXPECT_EQ(Text(osdep::CombinePaths(Wide(c.left), Wide(c.right))), c.out);
    // The narrow overload must agree with the wide one on the same row.
    kw::zul::AnsiString narrow =
        osdep::CombinePaths(kw::zul::AnsiString(c.left), kw::zul::AnsiString(c.right));
    EXPECT_STREQ(narrow.c_str(), c.out);
}

// An absolute right side replaces the left one. An empty left side adds no slash, since "" with
// "y" must stay relative, yet an empty right side still adds one to "x".
INSTANTIATE_TEST_SUITE_P(Table, Combine,
                         ::testing::Values(CombineCase{"/x", "y", "/x/y"},
                                           CombineCase{"/x/", "y", "/x/y"},
                                           CombineCase{"/x", "/y", "/y"}, CombineCase{"", "y", "y"},
                                           CombineCase{"x", "", "x/"}, CombineCase{"", "", ""}));

TEST(PathText, OnlySlashSeparatesAndAbsoluteMeansALeadingSlash) {
    EXPECT_TRUE(osdep::IsPathSeparator(L'/'));
    EXPECT_TRUE(osdep::IsPathSeparator('/'));
    // Backslash and colon are ordinary characters in a file name here.
    EXPECT_FALSE(osdep::IsPathSeparator(L'\\'));
    EXPECT_FALSE(osdep::IsPathSeparator(':'));
    EXPECT_TRUE(osdep::IsAbsolutePath(Wide("/")));
    EXPECT_FALSE(osdep::IsAbsolutePath(Wide("")));
    EXPECT_FALSE(osdep::IsAbsolutePath(Wide("a/b")));
}

TEST(PathText, AddTrailingSlash) {
    kw::zul::String path = Wide("/x/");
    osdep::AddTrailingSlash(path);
    EXPECT_EQ(Text(path), "/x/");
    path = Wide("/x");
    osdep::AddTrailingSlash(path);
    EXPECT_EQ(Text(path), "/x/");

    kw::zul::String empty;
    // A slash added to an empty path would turn it into the root directory, so the call throws and
    // leaves the string as it was.
    ExpectThrowAt<ex::InvalidArgument>([&] { osdep::AddTrailingSlash(empty); }, kPath,
                                       osdep::kTrailingSlashOnEmptyLine);
    EXPECT_TRUE(empty.empty());
}

// --- The current directory -------------------------------------------------

class CurrentDirectory : public ::testing::Test {
protected:
    // The current directory is shared by the whole process. TearDown puts it back while dir_ still
    // exists, so the process has left the temporary directory before that object is destroyed.
    void SetUp() override { saved_ = osdep::GetCurrentDirectory(); }
    void TearDown() override { osdep::SetCurrentDirectory(saved_); }

    kwtest::TempDir dir_;
    kw::zul::String saved_;
};

TEST_F(CurrentDirectory, SetReturnsThePreviousOneAndMakeAbsoluteUsesTheNewOne) {
    char real[PATH_MAX];
    // The system reports the current directory with links resolved, so the expected text has to be
    // resolved as well.
    ASSERT_NE(realpath(dir_.path().c_str(), real), nullptr);
    kw::zul::String previous = osdep::SetCurrentDirectory(Wide(real));
    EXPECT_EQ(previous.compare(saved_), 0);
    EXPECT_EQ(Text(osdep::GetCurrentDirectory()), real);
    // "." gives the directory itself, without a "/." at the end. An absolute path comes back
    // unchanged.
    EXPECT_EQ(Text(osdep::MakeAbsolutePath(Wide("."))), real);
    EXPECT_EQ(Text(osdep::MakeAbsolutePath(Wide("f"))), std::string(real) + "/f");
    EXPECT_EQ(Text(osdep::MakeAbsolutePath(Wide("/abs"))), "/abs");
}

TEST_F(CurrentDirectory, SetToAMissingDirectoryThrowsAndChangesNothing) {
    ExpectThrowAt<osdep::PosixError>(
        [&] { osdep::SetCurrentDirectory(Wide(dir_.File("missing"))); }, kPath,
        osdep::kSetCurrentDirectoryFailedLine);
    EXPECT_EQ(osdep::GetCurrentDirectory().compare(saved_), 0);
}

TEST_F(CurrentDirectory, IsEmptyWhenItHasBeenRemoved) {
    std::string gone = dir_.File("gone");
    ASSERT_EQ(mkdir(gone.c_str(), 0700), 0);
    // Linux lets a process remove the directory it stands in, after which that directory has no
    // path to report. TearDown can still leave it, because the saved path is absolute.
    osdep::SetCurrentDirectory(Wide(gone));
    ASSERT_EQ(rmdir(gone.c_str()), 0);
    EXPECT_TRUE(osdep::GetCurrentDirectory().empty());
}

// --- Queries ---------------------------------------------------------------

using FileSystem = kwtest::TempDirTest;

TEST_F(FileSystem, IsDirectoryFollowsLinksAndRejectsRelativePaths) {
    ASSERT_EQ(mkdir(P("d").c_str(), 0700), 0);
    ASSERT_EQ(symlink(P("d").c_str(), P("link").c_str()), 0);
    kwtest::WriteFile(P("f"), "x");
    EXPECT_TRUE(osdep::IsDirectory(W("d")));
    EXPECT_TRUE(osdep::IsDirectory(W("d/")));
    EXPECT_TRUE(osdep::IsDirectory(W("link")));
    EXPECT_FALSE(osdep::IsDirectory(W("f")));
    EXPECT_FALSE(osdep::IsDirectory(W("missing")));
    // The current directory does exist; the answer is false only because the path is relative.
    // FileExists and DeleteFile throw for such a path instead.
    EXPECT_FALSE(osdep::IsDirectory(Wide(".")));
}

TEST_F(FileSystem, FileExistsOnlyForRegularFiles) {
    kwtest::WriteFile(P("f"), "x");
    ASSERT_EQ(mkdir(P("d").c_str(), 0700), 0);
    ASSERT_EQ(symlink(P("f").c_str(), P("link").c_str()), 0);
    // The query follows links, so a link to a regular file counts as one. A directory or a missing
    // name gives false, while other failures throw.
    EXPECT_TRUE(osdep::FileExists(W("f")));
    EXPECT_TRUE(osdep::FileExists(W("link")));
    EXPECT_FALSE(osdep::FileExists(W("d")));
    EXPECT_FALSE(osdep::FileExists(W("missing")));
    ExpectThrowAt<ex::InvalidArgument>([] { osdep::FileExists(Wide("f")); }, kPath,
                                       osdep::kFileExistsRelativeLine);
    // A path through a file: the failure is not "no such file".
    ExpectThrowAt<osdep::PosixError>([&] { osdep::FileExists(W("f/x")); }, kPath,
                                     osdep::kFileExistsFailedLine);
}

TEST_F(FileSystem, DeleteFile) {
    kwtest::WriteFile(P("f"), "x");
    osdep::DeleteFile(W("f"));
    EXPECT_FALSE(kwtest::Exists(P("f")));
    ExpectThrowAt<ex::InvalidArgument>([] { osdep::DeleteFile(Wide("f")); }, kPath,
                                       osdep::kDeleteFileRelativeLine);
    // Caught by hand to look at both codes: GetCode carries the errno of the failed call, and
    // GetErrorCode is a separate number.
    try {
        osdep::DeleteFile(W("f"));
        ADD_FAILURE() << "deleting a missing file succeeded";
    } catch (const osdep::PosixError& e) {
        EXPECT_EQ(e.GetLine(), osdep::kDeleteFileFailedLine);
        EXPECT_EQ(e.GetCode(), ENOENT);
        EXPECT_EQ(e.GetErrorCode(), 7u);
    }
}

TEST_F(FileSystem, CaseMattersOnThisPlatform) { EXPECT_TRUE(osdep::IsFileSystemCaseSensitive()); }

// --- Directories -------------------------------------------------------------

TEST_F(FileSystem, MakeDirectoryGivesMode0700AndReturnsTheSystemResult) {
    // With an empty umask, group or other bits requested by mistake would show up in the mode
    // instead of being masked away.
    kwtest::ScopedUmask mask(0);
    EXPECT_EQ(osdep::MakeDirectory(W("d")), 0);
    EXPECT_EQ(kwtest::Mode(P("d")), 0700);
    EXPECT_EQ(osdep::MakeDirectory(kw::zul::AnsiString(P("n").c_str())), 0);
    // The unchecked forms throw nothing here: they return -1 and leave the reason in errno, which
    // has to be read before another call can overwrite it.
    EXPECT_EQ(osdep::MakeDirectory(W("d")), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(osdep::RemoveEmptyDirectory(W("d")), 0);
    EXPECT_EQ(osdep::RemoveEmptyDirectory(W("d")), -1);
}

TEST_F(FileSystem, MakeDirectoryCheckedFailures) {
    ASSERT_EQ(mkdir(P("d").c_str(), 0700), 0);
    kwtest::WriteFile(P("f"), "x");
    // Three failures are told apart. A name already present is ObjectAlreadyExists. A missing
    // parent and a parent that is a file both give AccessDenied with the path in the message, but
    // from different lines.
    ExpectThrowAt<ex::ObjectAlreadyExists>([&] { osdep::MakeDirectoryChecked(W("d")); }, kPath,
                                           osdep::kDirectoryExistsLine);
    const std::string noParent = P("missing/d");
    ExpectThrowAt<ex::AccessDenied>([&] { osdep::MakeDirectoryChecked(Wide(noParent)); }, kPath,
                                    osdep::kDirectoryParentMissingLine,
                                    ("Access denied: " + noParent).c_str());
    const std::string underFile = P("f/d");
    ExpectThrowAt<ex::AccessDenied>([&] { osdep::MakeDirectoryChecked(Wide(underFile)); }, kPath,
                                    osdep::kMakeDirectoryFailedLine,
                                    ("Access denied: " + underFile).c_str());
}

TEST_F(FileSystem, CreateDirectoryTakesTheLastComponentAsAFileName) {
    osdep::CreateDirectory(W("t1/t2"));
    EXPECT_TRUE(osdep::IsDirectory(W("t1")));
    // Without a final slash "t2" is taken as the name of a file to be written later, so only its
    // parent is made. The same path with a slash creates both levels.
    EXPECT_FALSE(kwtest::Exists(P("t1/t2")));

    osdep::CreateDirectory(W("t1/t2/"));
    EXPECT_TRUE(osdep::IsDirectory(W("t1/t2")));

    osdep::CreateDirectory(W("a/b/c/d/"));
    EXPECT_TRUE(osdep::IsDirectory(W("a/b/c/d")));
    osdep::CreateDirectory(W("a/b/c/d/"));  // all present: nothing to do
}

TEST_F(FileSystem, CreateDirectoryFailures) {
    // The cast gives the null pointer a type, so that the overload taking a wchar_t* is chosen.
    ExpectThrowAt<ex::InvalidArgument>(
        [] { osdep::CreateDirectory(static_cast<wchar_t*>(nullptr)); }, kPath,
        osdep::kCreateDirectoryNullLine);
    ExpectThrowAt<ex::InvalidArgument>([] { osdep::CreateDirectory(Wide("rel/dir/")); }, kPath,
                                       osdep::kCreateDirectoryRelativeLine);
    // A file where a directory should be: creating that directory fails.
    kwtest::WriteFile(P("f"), "x");
    // The error concerns "f", not "d": the upper level is handled first, and its name is already
    // taken by a file.
    ExpectThrowAt<ex::ObjectAlreadyExists>([&] { osdep::CreateDirectory(W("f/d/")); }, kPath,
                                           osdep::kDirectoryExistsLine);
}

TEST_F(FileSystem, RemoveDirectoryFailures) {
    ASSERT_EQ(mkdir(P("d").c_str(), 0700), 0);
    kwtest::WriteFile(P("d/f"), "x");
    const std::string d = P("d");
    // Only an empty directory can be removed. The message names the directory itself, not the
    // entry that keeps it in place.
    ExpectThrowAt<ex::AccessDenied>([&] { osdep::RemoveDirectoryChecked(Wide(d)); }, kPath,
                                    osdep::kRemoveDirectoryFailedLine,
                                    ("Access denied: " + d).c_str());
    ExpectThrowAt<ex::NonexistentException>([&] { osdep::RemoveDirectory(W("missing")); }, kPath,
                                            osdep::kRemoveDirectoryMissingLine);
    // A relative path is reported as missing, at the same line, and not as an invalid argument.
    ExpectThrowAt<ex::NonexistentException>([] { osdep::RemoveDirectory(Wide("d")); }, kPath,
                                            osdep::kRemoveDirectoryMissingLine);
    // The directory has to be emptied first, because RemoveDirectory does not delete contents.
    osdep::DeleteFile(W("d/f"));
    osdep::RemoveDirectory(W("d"));
    EXPECT_FALSE(kwtest::Exists(d));
}

// --- Trees -------------------------------------------------------------------

TEST_F(FileSystem, RemoveDirectoryTreeRemovesEverythingStarMatches) {
    osdep::CreateDirectory(W("t/a/b/"));
    kwtest::WriteFile(P("t/f"), "1");
    kwtest::WriteFile(P("t/a/g"), "2");
    kwtest::WriteFile(P("t/a/b/h"), "3");
    osdep::RemoveDirectoryTree(W("t"));
    EXPECT_FALSE(kwtest::Exists(P("t")));
}

TEST_F(FileSystem, RemoveDirectoryTreeLeavesDotFilesAndThenFails) {
    osdep::CreateDirectory(W("t/"));
    kwtest::WriteFile(P("t/.hidden"), "1");
    kwtest::WriteFile(P("t/visible"), "2");
    // "*" does not match names that start with a dot, so ".hidden" stays and the final removal
    // finds a directory that is not empty. By then "visible" is gone: a failed call does not
    // restore what it has deleted.
    ExpectThrowAt<ex::AccessDenied>([&] { osdep::RemoveDirectoryTree(W("t")); }, kPath,
                                    osdep::kRemoveDirectoryFailedLine);
    EXPECT_TRUE(kwtest::Exists(P("t/.hidden")));
    EXPECT_FALSE(kwtest::Exists(P("t/visible")));
}

TEST_F(FileSystem, RemoveDirectoryTreeOfARelativeOrMissingPath) {
    // Relative and missing trees share one error, as they do in RemoveDirectory.
    ExpectThrowAt<ex::NonexistentException>([] { osdep::RemoveDirectoryTree(Wide("t")); }, kPath,
                                            osdep::kRemoveTreeMissingLine);
    ExpectThrowAt<ex::NonexistentException>([&] { osdep::RemoveDirectoryTree(W("missing")); },
                                            kPath, osdep::kRemoveTreeMissingLine);
}

TEST_F(FileSystem, RemoveDirectoryTreeRemovesLinksWithoutFollowingThem) {
    osdep::CreateDirectory(W("outside/"));
    kwtest::WriteFile(P("outside/keep"), "precious");
    osdep::CreateDirectory(W("t/"));
    // One link of each kind: to a directory, to a file and to nothing. Descending into the first
    // would delete files outside the tree. The last has no target to examine, yet it must go too,
    // or "t" would not be empty at the end.
    ASSERT_EQ(symlink(P("outside").c_str(), P("t/dirlink").c_str()), 0);
    ASSERT_EQ(symlink(P("outside/keep").c_str(), P("t/filelink").c_str()), 0);
    ASSERT_EQ(symlink(P("nowhere").c_str(), P("t/dangling").c_str()), 0);

    osdep::RemoveDirectoryTree(W("t"));
    EXPECT_FALSE(kwtest::Exists(P("t")));
    EXPECT_EQ(kwtest::ReadFile(P("outside/keep")), "precious");
}

TEST_F(FileSystem, RemoveDirectoryTreeRefusesALinkAsTheTree) {
    osdep::CreateDirectory(W("outside/"));
    kwtest::WriteFile(P("outside/keep"), "precious");
    ASSERT_EQ(symlink(P("outside").c_str(), P("link").c_str()), 0);
    // Both spellings are needed: a trailing slash makes the system resolve the link, so a check on
    // "link/" as written would see a plain directory.
    for (const char* name : {"link", "link/"}) {
        ExpectThrowAt<ex::NonexistentException>([&] { osdep::RemoveDirectoryTree(W(name)); }, kPath,
                                                osdep::kRemoveTreeMissingLine);
    }
    EXPECT_EQ(kwtest::ReadFile(P("outside/keep")), "precious");
}

TEST_F(FileSystem, TreeOperationsReadTheDirectoryNameLiterally) {
    // "a[1]" read as a pattern would be "a1": its entries must stay alone.
    osdep::CreateDirectory(W("a1/"));
    // This file is the bait: a pattern read of "a[1]" would copy it in the first half of the test
    // and delete it in the second.
    kwtest::WriteFile(P("a1/other"), "keep");
    // The nested directory checks that the name is still read literally one level down, where
    // "a[1]" is part of a longer path.
    osdep::CreateDirectory(W("a[1]/sub/"));
    kwtest::WriteFile(P("a[1]/mine"), "mine");
    kwtest::WriteFile(P("a[1]/sub/deep"), "deep");

    // "copy" does not exist yet; the call creates it.
    osdep::CopyDirectoryTree(W("a[1]"), W("copy/"));
    EXPECT_EQ(kwtest::ReadFile(P("copy/mine")), "mine");
    EXPECT_EQ(kwtest::ReadFile(P("copy/sub/deep")), "deep");
    EXPECT_FALSE(kwtest::Exists(P("copy/other")));

    osdep::RemoveDirectoryTree(W("a[1]"));
    EXPECT_FALSE(kwtest::Exists(P("a[1]")));
    EXPECT_EQ(kwtest::ReadFile(P("a1/other")), "keep");
}

TEST_F(FileSystem, CopyDirectoryTreeCopiesNestedFilesAndOverwrites) {
    osdep::CreateDirectory(W("src/x/y/"));
    kwtest::WriteFile(P("src/top"), "top");
    kwtest::WriteFile(P("src/x/y/leaf"), "leaf");
    // Dot files are skipped without an error, by the same "*" rule as in RemoveDirectoryTree.
    kwtest::WriteFile(P("src/.hidden"), "not copied");
    osdep::CreateDirectory(W("dst/"));
    // Longer than the new content, so a copy that did not truncate the file would leave the old
    // tail behind "top".
    kwtest::WriteFile(P("dst/top"), "old content that is longer");

    osdep::CopyDirectoryTree(W("src"), W("dst"));
    EXPECT_EQ(kwtest::ReadFile(P("dst/top")), "top");
    EXPECT_EQ(kwtest::ReadFile(P("dst/x/y/leaf")), "leaf");
    EXPECT_FALSE(kwtest::Exists(P("dst/.hidden")));
}

TEST_F(FileSystem, CopyDirectoryTreeFailures) {
    osdep::CreateDirectory(W("src/"));
    // "src" does exist in the temporary directory, so the refusal is due to the relative spelling.
    // Either side being relative is enough.
    ExpectThrowAt<ex::InvalidArgument>([&] { osdep::CopyDirectoryTree(Wide("src"), W("dst/")); },
                                       kPath, osdep::kCopyTreeRefusedLine);
    ExpectThrowAt<ex::InvalidArgument>([&] { osdep::CopyDirectoryTree(W("src"), Wide("dst/")); },
                                       kPath, osdep::kCopyTreeRefusedLine);
    ExpectThrowAt<ex::NonexistentException>(
        [&] { osdep::CopyDirectoryTree(W("missing"), W("dst/")); }, kPath,
        osdep::kCopyTreeMissingLine);
}

// Every entry under root as "relative path" (directories with a trailing
// '/', links as "-> target"), links not followed.
std::vector<std::string> TreeListing(const std::string& root) {
    namespace fs = std::filesystem;
    std::vector<std::string> listing;
    // By default this iterator lists links to directories without entering them, so a link that
    // forms a loop cannot make the listing endless.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string line = fs::relative(entry.path(), root).string();
        // Links are tested first because is_directory follows them and would report a linked
        // directory as a plain one.
        if (entry.is_symlink()) {
            line += " -> " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            line += "/";
        }
        listing.push_back(line);
    }
    // The iteration order is unspecified; sorting lets two listings be compared directly.
    std::sort(listing.begin(), listing.end());
    return listing;
}

TEST_F(FileSystem, CopyDirectoryTreeCopiesALinkedDirectoryAsADirectory) {
    osdep::CreateDirectory(W("outside/"));
    kwtest::WriteFile(P("outside/f"), "outside");
    osdep::CreateDirectory(W("src/"));
    ASSERT_EQ(symlink(P("outside").c_str(), P("src/ext").c_str()), 0);
    osdep::CopyDirectoryTree(W("src"), W("dst/"));
    // "ext/" without an arrow shows that the copy is a real directory holding its own file, not a
    // second link to "outside".
    EXPECT_EQ(TreeListing(P("dst")), (std::vector<std::string>{"ext/", "ext/f"}));
    EXPECT_EQ(kwtest::ReadFile(P("dst/ext/f")), "outside");
}

TEST_F(FileSystem, CopyDirectoryTreeIntoItsOwnSubtreeIsRefusedBeforeWriting) {
    osdep::CreateDirectory(W("src/sub/"));
    kwtest::WriteFile(P("src/a"), "a");
    kwtest::WriteFile(P("src/sub/inner"), "inner");
    ASSERT_EQ(symlink(P("src").c_str(), P("alias").c_str()), 0);
    // Taken before the first attempt and compared after each one, so even an empty "src/new" left
    // behind by a refused copy would be noticed.
    const std::vector<std::string> before = TreeListing(P("src"));

    // The destinations cover existing and new directories, a path that leaves "sub" through "..",
    // and a link to the source. Comparing the beginning of the path text would not recognise the
    // "alias" rows, so the real location has to decide.
    for (const char* destination : {"src/sub/", "src/sub", "src/new/", "src/new/deeper/",
                                    "src/sub/../new/", "alias/sub/", "alias/new/x/"}) {
        ExpectThrowAt<ex::InvalidArgument2>(
            [&] { osdep::CopyDirectoryTree(W("src"), W(destination)); }, kPath,
            osdep::kCopyTreeRefusedLine);
        EXPECT_EQ(TreeListing(P("src")), before) << destination;
    }
    // The reverse case: now the source is named through the link and the destination by its real
    // path.
    ExpectThrowAt<ex::InvalidArgument2>(
        [&] { osdep::CopyDirectoryTree(W("alias"), W("src/sub/")); }, kPath,
        osdep::kCopyTreeRefusedLine);
    EXPECT_EQ(TreeListing(P("src")), before);
}

TEST_F(FileSystem, CopyDirectoryTreeOntoItselfChangesNothing) {
    osdep::CreateDirectory(W("src/sub/"));
    kwtest::WriteFile(P("src/a"), "a");
    kwtest::WriteFile(P("src/sub/inner"), "inner");
    const std::vector<std::string> before = TreeListing(P("src"));
    // The source itself as destination is accepted and does nothing, unlike a directory below it.
    // The content is checked too, because opening a file for writing over itself could empty it
    // while the listing stayed the same.
    osdep::CopyDirectoryTree(W("src"), W("src/"));
    EXPECT_EQ(TreeListing(P("src")), before);
    EXPECT_EQ(kwtest::ReadFile(P("src/sub/inner")), "inner");
}

TEST_F(FileSystem, CopyDirectoryTreeStopsAtALinkThatLeadsBackIntoTheCopy) {
    struct Case {
        const char* what;
        std::string linkTarget;  // of the link "src/d/l"
    };
    // In each row the start of the copy looks harmless, since "dst" lies outside "src". The loop
    // appears only when the link inside "src/d" is reached, so the check has to be made again on
    // the way down.
    for (const Case& c : {Case{"up to the source", P("src")}, Case{"up to a parent", P("src/d")},
                          Case{"into the destination", P("dst")}}) {
        SCOPED_TRACE(c.what);
        // Each round starts from nothing, because the refusal comes in the middle of a copy and
        // can leave part of it in "dst".
        kwtest::RemoveTree(P("src"));
        kwtest::RemoveTree(P("dst"));
        osdep::CreateDirectory(W("src/d/"));
        osdep::CreateDirectory(W("dst/"));
        kwtest::WriteFile(P("src/f"), "f");
        ASSERT_EQ(symlink(c.linkTarget.c_str(), P("src/d/l").c_str()), 0);
        // Only the refusal is required, not an untouched destination: what was copied before the
        // link was reached may remain.
        try {
            osdep::CopyDirectoryTree(W("src"), W("dst/"));
            ADD_FAILURE() << "the endless copy was not refused";
        } catch (const ex::InvalidArgument2& e) {
            EXPECT_STREQ(e.GetFile(), kPath);
            EXPECT_EQ(e.GetLine(), osdep::kCopyTreeRefusedLine);
        }
        // One pass round the loop would leave a trace. With the link leading to "src" or "dst",
        // its copy would contain "d" again, giving "dst/d/l/d". With the link leading to "src/d",
        // it would contain "l" again, giving "dst/d/l/l".
        EXPECT_FALSE(kwtest::Exists(P("dst/d/l/d"))) << "copied round the loop";
        EXPECT_FALSE(kwtest::Exists(P("dst/d/l/l"))) << "copied round the loop";
    }
}

// --- Copying and moving files ---------------------------------------------------

TEST_F(FileSystem, CopyFileWritesChunksOf4096Bytes) {
    // The size is not a multiple of the chunk, so the last write is a short one: 10000 - 2 * 4096
    // = 1808.
    std::string content(10000, '\0');
    // Cut to one byte, i * 7 runs through all 256 values, zero included, so a copy that treated
    // the data as text would fail.
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
    kwtest::WriteFile(P("src"), content);
    {
        // Locked in a scope of its own: write takes the same mutex, so holding it during CopyFile
        // would block the copy forever.
        std::lock_guard<std::mutex> hold(g_writesLock);
        g_writes.clear();
    }
    // Switched on only after the source has been written, so the writes that prepare it are not
    // counted.
    g_recordWrites = true;
    osdep::CopyFile(W("src"), W("dst"), false);
    g_recordWrites = false;

    std::lock_guard<std::mutex> hold(g_writesLock);
    EXPECT_EQ(g_writes, (std::vector<size_t>{4096, 4096, 1808}));
    EXPECT_EQ(kwtest::ReadFile(P("dst")), content);
    EXPECT_EQ(kwtest::Mode(P("dst")) & 0077, 0);  // created 0600
}

TEST_F(FileSystem, CopyFileOverwriteRules) {
    kwtest::WriteFile(P("src"), "new");
    kwtest::WriteFile(P("dst"), "old and longer");
    // With overwriting off, the refusal must come before the destination is opened for truncation,
    // which the unchanged content below confirms.
    ExpectThrowAt<ex::FileAlreadyExists>([&] { osdep::CopyFile(W("src"), W("dst"), false); }, kPath,
                                         osdep::kCopyFileExistsLine);
    EXPECT_EQ(kwtest::ReadFile(P("dst")), "old and longer");
    osdep::CopyFile(W("src"), W("dst"), true);
    EXPECT_EQ(kwtest::ReadFile(P("dst")), "new");
}

TEST_F(FileSystem, CopyFileOntoItselfKeepsTheContent) {
    kwtest::WriteFile(P("f"), "content");
    ASSERT_EQ(symlink(P("f").c_str(), P("link").c_str()), 0);
    ASSERT_EQ(link(P("f").c_str(), P("hard").c_str()), 0);
    // Four names for one file: the same text, a detour through ".", a symbolic link and a hard
    // link. Truncating the destination would empty the source before it was read. Comparing paths
    // as text would catch only the first, and resolving links would still miss the hard one.
    for (const std::string& other : {P("f"), dir_.path() + "/./f", P("link"), P("hard")}) {
        osdep::CopyFile(W("f"), Wide(other), true);
        EXPECT_EQ(kwtest::ReadFile(P("f")), "content") << other;
    }
}

TEST_F(FileSystem, CopyFileBetweenNamesThatDifferInCase) {
    kwtest::WriteFile(P("a"), "lower");
    kwtest::WriteFile(P("A"), "upper");
    // The two names are different files here, so the check for copying a file onto itself must not
    // ignore case.
    osdep::CopyFile(W("a"), W("A"), true);
    EXPECT_EQ(kwtest::ReadFile(P("A")), "lower");
}

TEST_F(FileSystem, CopyFileFailures) {
    ExpectThrowAt<ex::InvalidArgument>([&] { osdep::CopyFile(Wide("src"), W("dst"), true); }, kPath,
                                       osdep::kCopyFileRelativeLine);
    ExpectThrowAt<ex::InvalidArgument>([&] { osdep::CopyFile(W("src"), Wide("dst"), true); }, kPath,
                                       osdep::kCopyFileRelativeLine);
    // The failure comes from opening the source in BinaryFile. As "dst" is absent afterwards, a
    // missing source leaves no empty destination behind.
    ExpectThrowAt<osdep::PosixError>([&] { osdep::CopyFile(W("missing"), W("dst"), true); },
                                     "kw/zul/osdep/BinaryFile", 129);
    EXPECT_FALSE(kwtest::Exists(P("dst")));
    // Reading a directory fails after both files are open.
    ASSERT_EQ(mkdir(P("d").c_str(), 0700), 0);
    // Linux lets a directory be opened for reading and fails only at the first read, so this
    // reaches the read error and not the open error.
    ExpectThrowAt<ex::FileReadFailed>([&] { osdep::CopyFile(W("d"), W("dst"), true); }, kPath,
                                      osdep::kCopyFileReadFailedLine);
}

TEST_F(FileSystem, CopyFileOntoAFullDeviceThrowsWriteFailed) {
    // Every write to /dev/full fails as if the disk were full. The device already exists, so the
    // copy below has to allow overwriting.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no writable /dev/full";
    kwtest::WriteFile(P("src"), "content");
    ExpectThrowAt<ex::FileWriteFailed>([&] { osdep::CopyFile(W("src"), Wide("/dev/full"), true); },
                                       kPath, osdep::kCopyFileWriteFailedLine);
}

TEST_F(FileSystem, MoveFileReplacesTheDestination) {
    kwtest::WriteFile(P("src"), "moved");
    kwtest::WriteFile(P("dst"), "replaced");
    // Unlike CopyFile, the move takes no overwrite flag: an existing destination is replaced.
    osdep::MoveFile(W("src"), W("dst"));
    EXPECT_FALSE(kwtest::Exists(P("src")));
    EXPECT_EQ(kwtest::ReadFile(P("dst")), "moved");
    osdep::MoveFile(W("dst"), W("dst"));  // the same path: nothing happens
    EXPECT_EQ(kwtest::ReadFile(P("dst")), "moved");
}

TEST_F(FileSystem, AFailedMoveKeepsTheDestination) {
    kwtest::WriteFile(P("dst"), "keep me");
    // The destination must not be deleted ahead of the move, or a missing source would cost the
    // caller both files.
    ExpectThrowAt<osdep::PosixError>([&] { osdep::MoveFile(W("missing"), W("dst")); }, kPath,
                                     osdep::kMoveFileFailedLine);
    EXPECT_EQ(kwtest::ReadFile(P("dst")), "keep me");
    ExpectThrowAt<ex::InvalidArgument>([&] { osdep::MoveFile(Wide("a"), W("dst")); }, kPath,
                                       osdep::kMoveFileRelativeLine);
    ExpectThrowAt<ex::InvalidArgument>([&] { osdep::MoveFile(W("dst"), Wide("b")); }, kPath,
                                       osdep::kMoveFileRelativeLine);
}

TEST_F(FileSystem, MoveFileThroughAnotherNameOfTheSameFileKeepsIt) {
    kwtest::WriteFile(P("f"), "content");
    // The two paths differ as text but name one file. Clearing the destination first would destroy
    // the only copy, while a rename between two names of the same file leaves it alone.
    osdep::MoveFile(W("f"), Wide(dir_.path() + "/./f"));
    EXPECT_EQ(kwtest::ReadFile(P("f")), "content");
}

}  // namespace
